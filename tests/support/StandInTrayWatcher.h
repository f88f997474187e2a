#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>

// A StatusNotifierItem watcher and host for one test, as a desktop with such a tray has
// (org.kde.StatusNotifierWatcher on the session bus, a host registered): applications that see
// it put their icon there instead of an X11 system tray, and it records which items registered.
// Such trays never tell an item where its icon is: the test activates an item itself, as the host
// does on a click (`activate`).
class StandInTrayWatcher : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit StandInTrayWatcher(QDBusConnection bus = QDBusConnection::sessionBus());
    ~StandInTrayWatcher() override;

    // Takes the watcher's name; false when another owns it.
    bool start();
    void stop();

    QStringList registeredItems() const { return m_items; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

    // The host's click on item `service`: Activate(x, y) on its /StatusNotifierItem (5 s bound).
    bool activate(const QString &service, int x, int y) const;

public slots:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString &service);
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString &service);

signals:
    Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString &service);
    Q_SCRIPTABLE void StatusNotifierItemUnregistered(const QString &service);
    Q_SCRIPTABLE void StatusNotifierHostRegistered();

private:
    QDBusConnection m_bus;
    QStringList m_items;
    bool m_started = false;
};
