#include "ui/SettingsViewModel.h"

#include "BuildSettings.h"
#include "analytics/Analytics.h"
#include "analytics/AnalyticsConfig.h"
#include "desktop/LicencesFile.h"
#include "model/AppModel.h"
#include "model/SystemInfo.h"
#include "panel/PanelDefaults.h"
#include "ui/SettingsContent.h"
#include "update/Updater.h"

#include <QDesktopServices>

SettingsViewModel::SettingsViewModel(AppModel &model, Updater *updater, Services services, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_updater(updater)
    , m_services(std::move(services))
    , m_loginItem(m_services.executable)
{
    if (!m_services.openURL)
        m_services.openURL = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    connect(&m_model, &AppModel::engineChanged, this, &SettingsViewModel::modelChanged);
    connect(&m_model, &AppModel::tunnelStateChanged, this, &SettingsViewModel::modelChanged);
    if (m_updater)
        connect(m_updater, &Updater::canCheckChanged, this, &SettingsViewModel::canCheckChanged);
    m_atLogin = m_loginItem.isEnabled();
    m_share = m_model.analytics().enabled();
}

SettingsViewModel::Services SettingsViewModel::standardServices()
{
    Services services;
    services.licencesFile = LicencesFile::path();
    services.analyticsEndpoint = AnalyticsConfig::rybbitURL();
    return services;
}

bool SettingsViewModel::incomingOn() const
{
    return SettingsContent::incomingValue(m_model.engine());
}

bool SettingsViewModel::incomingEnabled() const
{
    return SettingsContent::incomingEnabled(m_model.isConnected());
}

QString SettingsViewModel::incomingLine() const
{
    return SettingsContent::incomingLine(m_model.isConnected(), m_model.engine());
}

bool SettingsViewModel::showsUsage() const
{
    return SettingsContent::showsUsage(m_services.analyticsEndpoint);
}

QString SettingsViewModel::usageLine() const
{
    return SettingsContent::usageLine();
}

QString SettingsViewModel::versionTitle() const
{
    return SettingsContent::versionTitle(SystemInfo::versionLine());
}

bool SettingsViewModel::canCheck() const
{
    return m_checkAlwaysEnabled || (m_updater && m_updater->canCheck());
}

void SettingsViewModel::setCheckAlwaysEnabled(bool on)
{
    if (on == m_checkAlwaysEnabled)
        return;
    m_checkAlwaysEnabled = on;
    emit canCheckChanged();
}

void SettingsViewModel::setIncoming(bool on)
{
    // The switch follows the next status document, not the click.
    if (!incomingEnabled())
        return;
    m_model.setAllowIncoming(on);
    emit modelChanged();
}

void SettingsViewModel::setAtLogin(bool on)
{
    // A refusal is not reported: the switch shows what the desktop will actually do.
    if (on)
        m_loginItem.registerItem();
    else
        m_loginItem.unregisterItem();
    m_atLogin = m_loginItem.isEnabled();
    emit atLoginChanged();
}

void SettingsViewModel::setShare(bool on)
{
    m_model.analytics().setEnabled(on);
    if (on == m_share)
        return;
    m_share = on;
    emit shareChanged();
}

void SettingsViewModel::checkForUpdates()
{
    if (m_updater && canCheck())
        m_updater->checkForUpdates();
}

QUrl SettingsViewModel::privacyURL() const
{
    return SettingsContent::appending(SettingsContent::basePanelURL(m_model.activeAccount(), PanelDefaults::url()), QStringLiteral("privacy"));
}

QUrl SettingsViewModel::termsURL() const
{
    return SettingsContent::appending(SettingsContent::basePanelURL(m_model.activeAccount(), PanelDefaults::url()), QStringLiteral("terms"));
}

QUrl SettingsViewModel::emailURL() const
{
    return SettingsContent::emailURL(QString::fromUtf8(BuildSettings::emailHost));
}

QUrl SettingsViewModel::licencesURL() const
{
    if (m_services.licencesFile.isEmpty())
        return QUrl();
    return QUrl::fromLocalFile(m_services.licencesFile);
}

void SettingsViewModel::open(const QUrl &url)
{
    if (url.isValid() && !url.isEmpty())
        m_services.openURL(url);
}

void SettingsViewModel::openPrivacy()
{
    open(privacyURL());
}

void SettingsViewModel::openTerms()
{
    open(termsURL());
}

void SettingsViewModel::openEmail()
{
    open(emailURL());
}

void SettingsViewModel::openLicences()
{
    open(licencesURL());
}
