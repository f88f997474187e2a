/*
 * Describes the connection in words, switch state and notices, and passes the switch and the
 * approval request on. The answers are worked out from the model and its tunnel at the time of the
 * call. The state word and its explanation test conditions in the same order, so that the two
 * lines belong together, and the extension's notice, symbol, colour and button all follow from one
 * kind of state.
 */
#include "panel/PanelConnectionSection.h"

#include "model/AppModel.h"
#include "model/ControlGuards.h"
#include "panel/PanelWords.h"
#include "tunnel/TunnelController.h"


PanelConnectionSection::PanelConnectionSection(AppModel &model, PanelHooks hooks, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_hooks(std::move(hooks))
{
}

bool PanelConnectionSection::networkShown() const
{
    return !m_model.accounts().isEmpty();
}

QString PanelConnectionSection::stateWord() const
{
    // The order decides when several conditions hold: a switch between Networks hides the tunnel's
    // own state. If the model is switching and also connected, the word is "Switching…".
    if (m_model.switching())
        return QStringLiteral("Switching…");
    if (m_model.isConnected())
        return QStringLiteral("Connected");
    if (m_model.isConnecting())
        return QStringLiteral("Connecting…");
    if (m_model.tunnel().status() == VPNStatus::disconnecting)
        return QStringLiteral("Disconnecting…");
    return QStringLiteral("Not connected");
}

QString PanelConnectionSection::stateExplanation() const
{
    const QString name = PanelWords::networkName(m_model.activeAccount(), QStringLiteral("your Network"));
    // Tested first, as in stateWord(), so that "Switching…" is paired with the Network being
    // switched to and not with the active one.
    if (const std::optional<QString> &switching = m_model.switching())
        return QStringLiteral("To %1.").arg(*switching);
    if (m_model.isConnected())
        return QStringLiteral("%1 reaches %2.").arg(PanelWords::thisComputerAtStart(), name);
    if (m_model.isConnecting())
        return QStringLiteral("Joining %1.").arg(name);
    // Disconnecting has no sentence of its own and shares this one with the plain off state.
    return QStringLiteral("Turn on to reach Devices and Services.");
}

bool PanelConnectionSection::stateSpinning() const
{
    // Disconnecting does not spin, although stateWord() has a word for it.
    return m_model.isConnecting() || m_model.switching().has_value();
}

bool PanelConnectionSection::switchOn() const
{
    // A tunnel left running for another Network keeps the switch on: turning it off stops it.
    return m_model.isConnected() || m_model.isConnecting() || m_model.switching().has_value() || !m_model.strayTunnel().isEmpty();
}

bool PanelConnectionSection::switchEnabled() const
{
    return ControlGuards::isEnabled(ControlGuards::Control::connectSwitch, ControlGuards::stateOf(m_model));
}

QString PanelConnectionSection::switchAccessibleName() const
{
    return QStringLiteral("Connect %1 to %2")
        .arg(PanelWords::thisComputer(), PanelWords::networkName(m_model.activeAccount(), QStringLiteral("the Network")));
}

// ---- notices --------------------------------------------------------------------------------

QString PanelConnectionSection::errorNotice() const
{
    return m_model.errorLine();
}

QString PanelConnectionSection::extensionNotice() const
{
    // A new kind that needs a notice must be added here and in the symbol and colour methods
    // below; otherwise their defaults give no text, no symbol and "clear".
    const ExtensionState state = m_model.tunnel().extensionState();
    switch (state.kind()) {
    case ExtensionState::Kind::needsApproval:
        return QString::fromUtf8(PlatformTexts::approvalLead);
    case ExtensionState::Kind::failed:
        return QStringLiteral("The network extension could not be installed: ") + state.text();
    default:
        return {};
    }
}

QString PanelConnectionSection::extensionSymbol() const
{
    switch (m_model.tunnel().extensionState().kind()) {
    case ExtensionState::Kind::needsApproval:
        return QStringLiteral("exclamationmark.triangle");
    case ExtensionState::Kind::failed:
        return QStringLiteral("exclamationmark.circle");
    default:
        return {};
    }
}

QString PanelConnectionSection::extensionColor() const
{
    switch (m_model.tunnel().extensionState().kind()) {
    case ExtensionState::Kind::needsApproval:
        return QStringLiteral("warning");
    case ExtensionState::Kind::failed:
        return QStringLiteral("danger");
    default:
        return QStringLiteral("clear");
    }
}

QString PanelConnectionSection::extensionButton() const
{
    // Only a missing approval offers a button; a failed installation shows its notice without one.
    if (m_model.tunnel().extensionState().kind() == ExtensionState::Kind::needsApproval)
        return QString::fromUtf8(PlatformTexts::approvalButton);
    return {};
}

// ---- actions --------------------------------------------------------------------------------

void PanelConnectionSection::setConnected(bool on)
{
    // The guard is asked again here, so a request made while the switch is disabled never reaches
    // the model.
    if (!switchEnabled())
        return;
    m_model.setConnected(on);
}

void PanelConnectionSection::grantEnginePrivilege()
{
    // The same condition that gives the button its text, checked once more because the approval
    // may have been granted since it was drawn. Without a hook the request does nothing.
    if (m_model.tunnel().extensionState().kind() == ExtensionState::Kind::needsApproval && m_hooks.grantEnginePrivilege)
        m_hooks.grantEnginePrivilege();
}
