/*
 * Supplies the texts and enabled states of the panel's commands and carries the commands out. A
 * pending version in the updater changes the update command's title, emphasises it and enables it.
 * For the update check and for quitting, a hook takes precedence over the built-in action.
 */
#include "panel/PanelCommandsSection.h"

#include "model/AppModel.h"
#include "panel/PanelWords.h"
#include "update/Updater.h"

#include <QCoreApplication>

// The model is held by reference and the updater by plain pointer, so both must outlive this
// section.
PanelCommandsSection::PanelCommandsSection(AppModel &model, Updater *updater, PanelHooks hooks, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_updater(updater)
    , m_hooks(std::move(hooks))
{
}

bool PanelCommandsSection::consoleShown() const
{
    return m_model.consoleURL().has_value();
}

QString PanelCommandsSection::consoleHelp() const
{
    return QStringLiteral("Manage %1 in the browser").arg(PanelWords::networkName(m_model.activeAccount(), QStringLiteral("the Network")));
}

QString PanelCommandsSection::updateTitle() const
{
    // updateEmphasis() is true only with an updater present, which is what allows the pointer to
    // be used here without another check.
    if (updateEmphasis())
        return QStringLiteral("Update to %1…").arg(m_updater->pending());
    return QStringLiteral("Check for Updates…");
}

bool PanelCommandsSection::updateEmphasis() const
{
    return m_updater && !m_updater->pending().isEmpty();
}

bool PanelCommandsSection::updateEnabled() const
{
    // A pending version enables the command even when canCheck() says no.
    return updateEmphasis() || m_checkAlwaysEnabled || (m_updater && m_updater->canCheck());
}

QString PanelCommandsSection::settingsHint() const
{
    return PanelWords::shortcutHint(QStringLiteral(","));
}

QString PanelCommandsSection::quitHint() const
{
    return PanelWords::shortcutHint(QStringLiteral("Q"));
}

void PanelCommandsSection::setCheckAlwaysEnabled(bool on)
{
    if (m_checkAlwaysEnabled == on)
        return;
    m_checkAlwaysEnabled = on;
    emit changed();
}

void PanelCommandsSection::openConsole()
{
    if (const std::optional<QUrl> url = m_model.consoleURL())
        m_hooks.open(*url);
}

void PanelCommandsSection::checkForUpdates()
{
    // Repeats the condition the command is drawn with, as the call may arrive after it has
    // changed.
    if (!updateEnabled())
        return;
    if (m_hooks.checkForUpdates)
        m_hooks.checkForUpdates();
    else if (m_updater)
        m_updater->checkForUpdates();
}

void PanelCommandsSection::openSettings()
{
    if (m_hooks.showSettings)
        m_hooks.showSettings();
}

void PanelCommandsSection::quit()
{
    if (m_hooks.quit)
        m_hooks.quit();
    else
        QCoreApplication::quit();
}
