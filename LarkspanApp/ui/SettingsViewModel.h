#pragma once

#include "desktop/LoginItem.h"

#include <QObject>
#include <QUrl>
#include <functional>

class AppModel;
class Updater;

// The settings view's side of the model: the switches' values, second lines and enabled states,
// the version line and where the links lead, as properties for the QML view; the switches,
// the update button and the links as operations. `atLogin` and `share` are read when the view
// model is made and afterwards change only through their switches; the incoming-connections
// switch always shows the engine's current setting.
class SettingsViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool incomingOn READ incomingOn NOTIFY modelChanged)
    Q_PROPERTY(bool incomingEnabled READ incomingEnabled NOTIFY modelChanged)
    Q_PROPERTY(QString incomingLine READ incomingLine NOTIFY modelChanged)
    Q_PROPERTY(bool atLogin READ atLogin NOTIFY atLoginChanged)
    Q_PROPERTY(bool showsUsage READ showsUsage CONSTANT)
    Q_PROPERTY(QString usageLine READ usageLine CONSTANT)
    Q_PROPERTY(bool share READ share NOTIFY shareChanged)
    Q_PROPERTY(QString versionTitle READ versionTitle CONSTANT)
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)

public:
    struct Services
    {
        // The desktop's opener; none: QDesktopServices.
        std::function<bool(const QUrl &)> openURL;
        // The licences file; empty: the link does nothing.
        QString licencesFile;
        // The collector of usage statistics; empty: no usage switch.
        QString analyticsEndpoint;
        // The program the login item starts; empty: this process's executable.
        QString executable;
    };

    // `updater` may be null: the update button then stays disabled.
    SettingsViewModel(AppModel &model, Updater *updater, Services services, QObject *parent = nullptr);

    // The process's services: the desktop's opener, the installed licences file, the build's
    // collector.
    static Services standardServices();

    bool incomingOn() const;
    bool incomingEnabled() const;
    QString incomingLine() const;
    bool atLogin() const { return m_atLogin; }
    bool showsUsage() const;
    QString usageLine() const;
    bool share() const { return m_share; }
    QString versionTitle() const;
    bool canCheck() const;

    // Screenshot runs draw "Check for Updates…" enabled whatever the updater says.
    void setCheckAlwaysEnabled(bool on);

    Q_INVOKABLE void setIncoming(bool on);
    // Registers or removes the login item; the switch then shows the item's real state.
    Q_INVOKABLE void setAtLogin(bool on);
    Q_INVOKABLE void setShare(bool on);
    Q_INVOKABLE void checkForUpdates();

    QUrl privacyURL() const;
    QUrl termsURL() const;
    QUrl emailURL() const;
    // Empty when there is no licences file.
    QUrl licencesURL() const;
    Q_INVOKABLE void openPrivacy();
    Q_INVOKABLE void openTerms();
    Q_INVOKABLE void openEmail();
    Q_INVOKABLE void openLicences();

signals:
    void modelChanged();
    void atLoginChanged();
    void shareChanged();
    void canCheckChanged();

private:
    void open(const QUrl &url);

    AppModel &m_model;
    Updater *m_updater;
    Services m_services;
    LoginItem m_loginItem;
    bool m_atLogin = false;
    bool m_share = true;
    bool m_checkAlwaysEnabled = false;
};
