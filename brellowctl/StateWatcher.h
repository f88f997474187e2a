#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class QDBusServiceWatcher;

// Follows Brellow's state on the session bus: `changed` after every PropertiesChanged of the
// state interface, `gone` when the instance leaves the bus.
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
    QDBusConnection m_bus;
    QDBusServiceWatcher *m_owner = nullptr;
};
