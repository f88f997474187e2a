#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class ApplicationActions;

// The application's presence on the session bus: it owns the well-known name of its bundle
// identifier and serves org.freedesktop.Application at its object path, so that the desktop and
// a second launch can hand it URLs and actions.
class ApplicationBus : public QObject
{
    Q_OBJECT
public:
    static QString serviceName();
    static QString objectPath();

    ApplicationBus(ApplicationActions &actions, QDBusConnection connection, QObject *parent = nullptr);
    ~ApplicationBus() override;

    // Registers the object and claims the name. False when another instance owns the name or
    // the bus cannot be reached; `errorText()` says which.
    bool registerOnBus();
    QString errorText() const { return m_errorText; }
    QDBusConnection connection() const { return m_connection; }
    ApplicationActions &actions() const { return m_actions; }

    // Hands `urls` to the instance that owns the name (its Open method). False when there is no
    // such instance or it did not answer within `timeoutMs`.
    static bool openInRunningInstance(QDBusConnection connection, const QStringList &urls, QString *errorText = nullptr,
                                      int timeoutMs = 10000);
    static bool activateRunningInstance(QDBusConnection connection, int timeoutMs = 10000);

private:
    ApplicationActions &m_actions;
    QDBusConnection m_connection;
    QString m_errorText;
    bool m_registered = false;
};

// org.freedesktop.Application on the application's object.
class FreedesktopApplicationAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit FreedesktopApplicationAdaptor(ApplicationBus *bus);

public slots:
    void Activate(const QVariantMap &platformData);
    void Open(const QStringList &uris, const QVariantMap &platformData);
    void ActivateAction(const QString &actionName, const QVariantList &parameter, const QVariantMap &platformData,
                        const QDBusMessage &message);

private:
    ApplicationBus *m_bus;
};
