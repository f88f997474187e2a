#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QTimer>
#include <QStringList>
#include <QVariantMap>

class QDBusServiceWatcher;

// Follows Brellow's state on the session bus: `changed` after every PropertiesChanged of the
// state interface, `gone` when the instance leaves the bus. It calls the state's Watch every
// few seconds, so the instance keeps the engine's status fresh while it follows.
class StateWatcher : public QObject
{
    Q_OBJECT
public:
    explicit StateWatcher(QDBusConnection bus, QObject *parent = nullptr);

    // False when the bus refused the subscription.
    bool start();

signals:
    void changed();
    void gone();

private slots:
    void onPropertiesChanged(const QString &interface, const QVariantMap &changedProperties, const QStringList &invalidated);

private:
    void renewWatch();

    QDBusConnection m_bus;
    QTimer m_renew;
    QDBusServiceWatcher *m_owner = nullptr;
};
