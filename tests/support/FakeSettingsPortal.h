#pragma once

#include <QDBusContext>
#include <QDBusVariant>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

// The freedesktop settings portal's Settings interface, as small as the appearance reader
// needs: Read answers from a table (an unknown key gets the portal's NotFound error, and the
// value comes wrapped twice as older portals send it), and set() changes a value and emits
// SettingChanged. It registers under its own bus name, so tests can run side by side on one bus.
class FakeSettingsPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    explicit FakeSettingsPortal(QObject *parent = nullptr);
    ~FakeSettingsPortal() override;

    // The bus name it answers on (register before use); false when the bus refused it.
    bool registerOnSessionBus();
    QString service() const { return m_service; }

    // Sets a value and, when registered, emits SettingChanged for it.
    void set(const QString &group, const QString &key, const QVariant &value);
    // Sets a value that Read will answer, without a change signal.
    void preset(const QString &group, const QString &key, const QVariant &value);
    int readCount() const { return m_reads; }

public slots:
    QDBusVariant Read(const QString &group, const QString &key);

signals:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    QString m_service;
    QHash<QString, QVariant> m_values;
    int m_reads = 0;
    bool m_registered = false;
};
