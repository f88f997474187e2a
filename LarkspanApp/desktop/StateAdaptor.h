#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QVariantMap>
#include <functional>

class AppModel;
class PanelViewModel;

// A read-only view of the model on the desktop bus ("app.brellow.Brellow.State"), for scripts
// and the demo. It carries what the panel shows and never a token, key, device code or nonce.
// Every change is announced with org.freedesktop.DBus.Properties.PropertiesChanged.
class StateAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.brellow.Brellow.State")
    Q_PROPERTY(QString SignIn READ signInCase)
    Q_PROPERTY(QString SignInClient READ signInClient)
    Q_PROPERTY(QString UserCode READ userCode)
    Q_PROPERTY(QString SignInHost READ signInHost)
    Q_PROPERTY(QString SignInMessage READ signInMessage)
    Q_PROPERTY(QVariantList Accounts READ accounts)
    Q_PROPERTY(QString ActiveID READ activeID)
    Q_PROPERTY(bool Connected READ connected)
    Q_PROPERTY(bool Connecting READ connecting)
    Q_PROPERTY(QString Switching READ switching)
    Q_PROPERTY(bool Busy READ busy)
    Q_PROPERTY(QString Error READ error)
    Q_PROPERTY(QString IconState READ iconState)
    Q_PROPERTY(QString ExtensionState READ extensionState)
    Q_PROPERTY(QString Address READ address)
    Q_PROPERTY(QVariantList Devices READ devices)
    Q_PROPERTY(QVariantList Services READ services)
    Q_PROPERTY(QString StateWord READ stateWord)
    Q_PROPERTY(QString StateExplanation READ stateExplanation)
    Q_PROPERTY(QString Notice READ notice)

public:
    static QString interfaceName() { return QStringLiteral("app.brellow.Brellow.State"); }

    // Attaches to `object` (the application's bus object) and follows `model`.
    StateAdaptor(QObject *object, AppModel &model, QDBusConnection connection, QString objectPath);
    ~StateAdaptor() override;

    QString signInCase() const;
    QString signInClient() const;
    QString userCode() const;
    QString signInHost() const;
    QString signInMessage() const;
    QVariantList accounts() const;
    QString activeID() const;
    bool connected() const;
    bool connecting() const;
    QString switching() const;
    bool busy() const;
    QString error() const;
    QString iconState() const;
    QString extensionState() const;
    QString address() const;
    QVariantList devices() const;
    QVariantList services() const;
    // The panel's words for the tunnel (empty without a Network) and its approval or failure
    // notice of the engine, read from the panel's own view logic.
    QString stateWord() const;
    QString stateExplanation() const;
    QString notice() const;

    // Every property by name, as the bus sees it.
    QVariantMap snapshot() const;

    // Runs whenever a client reads a property or calls Watch (StatusWatch keeps the status loop
    // running for it).
    void setWatchedHook(std::function<void()> watched) { m_watched = std::move(watched); }

public slots:
    // A client follows the state: the engine's status is kept fresh for a while (see
    // docs/desktop-bus.md).
    void Watch();

private:
    void announceChanges();
    // A property read by a client (not by this adaptor's own comparison).
    void noteRead() const;

    AppModel &m_model;
    // The panel's view logic over the same model, without a window: the words the bus carries are
    // the panel's own.
    PanelViewModel *m_panel;
    QDBusConnection m_connection;
    QString m_objectPath;
    QVariantMap m_last;
    std::function<void()> m_watched;
    // Set while snapshot() reads every property for the change announcement.
    mutable bool m_readingOwnSnapshot = false;
};
