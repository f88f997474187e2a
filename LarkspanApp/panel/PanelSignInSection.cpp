#include "panel/PanelSignInSection.h"

#include "accounts/Partners.h"
#include "model/AppModel.h"
#include "model/ControlGuards.h"
#include "panel/PanelWords.h"

#include <algorithm>

PanelSignInSection::PanelSignInSection(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
}

bool PanelSignInSection::signInBlockShown() const
{
    return !m_model.signIn().is(SignIn::Case::idle);
}

QString PanelSignInSection::signInCase() const
{
    return m_model.signIn().caseName();
}

QString PanelSignInSection::signInTitle() const
{
    const SignIn &state = m_model.signIn();
    switch (state.kind()) {
    case SignIn::Case::confirming:
        if (const std::optional<QString> client = state.client())
            return QStringLiteral("A link asks to add a Network managed by %1").arg(Partners::name(*client));
        return QStringLiteral("A link asks to sign %1 in").arg(PanelWords::thisComputer());
    case SignIn::Case::showingCode:
        if (state.start() && state.start()->prefilled())
            return QStringLiteral("Check the code, then approve in the browser");
        return QStringLiteral("Enter this code in the browser");
    default:
        return {};
    }
}

QString PanelSignInSection::signInLine() const
{
    const SignIn &state = m_model.signIn();
    switch (state.kind()) {
    case SignIn::Case::confirming:
        return QStringLiteral("Continue in the window that opened.");
    case SignIn::Case::starting:
        return QStringLiteral("Asking for a code…");
    case SignIn::Case::showingCode:
        return QStringLiteral("Waiting for approval at %1").arg(state.start() ? state.start()->host() : QString());
    case SignIn::Case::connecting:
        return QStringLiteral("Approved. Connecting %1…").arg(PanelWords::thisComputer());
    default:
        return {};
    }
}

QString PanelSignInSection::signInCode() const
{
    const SignIn &state = m_model.signIn();
    return state.is(SignIn::Case::showingCode) && state.start() ? state.start()->userCode : QString();
}

bool PanelSignInSection::signInCodeCopyable() const
{
    const SignIn &state = m_model.signIn();
    return state.is(SignIn::Case::showingCode) && state.start() && !state.start()->prefilled();
}

QString PanelSignInSection::signInMessage() const
{
    const SignIn &state = m_model.signIn();
    return state.is(SignIn::Case::failed) ? state.message() : QString();
}

bool PanelSignInSection::signInRuleShown() const
{
    // What follows is the prompt, or the Network's sections, shown whenever there is an Account.
    return signInBlockShown() && (signInPromptShown() || !m_model.accounts().isEmpty());
}

bool PanelSignInSection::isOneOf(std::initializer_list<SignIn::Case> cases) const
{
    const SignIn &state = m_model.signIn();
    return std::any_of(cases.begin(), cases.end(), [&](SignIn::Case kind) { return state.is(kind); });
}

bool PanelSignInSection::lineShown() const
{
    return isOneOf({SignIn::Case::confirming});
}

bool PanelSignInSection::progressShown() const
{
    return isOneOf({SignIn::Case::starting, SignIn::Case::connecting});
}

bool PanelSignInSection::codeShown() const
{
    return isOneOf({SignIn::Case::showingCode});
}

bool PanelSignInSection::failureShown() const
{
    return isOneOf({SignIn::Case::failed});
}

bool PanelSignInSection::buttonsShown() const
{
    return !isOneOf({SignIn::Case::starting, SignIn::Case::connecting});
}

bool PanelSignInSection::showWindowShown() const
{
    return isOneOf({SignIn::Case::confirming});
}

bool PanelSignInSection::newCodeShown() const
{
    return isOneOf({SignIn::Case::failed});
}

bool PanelSignInSection::cancelShown() const
{
    return isOneOf({SignIn::Case::showingCode, SignIn::Case::failed});
}

bool PanelSignInSection::openPageShown() const
{
    return isOneOf({SignIn::Case::showingCode});
}

bool PanelSignInSection::signInPromptShown() const
{
    return m_model.accounts().isEmpty() && m_model.signIn().is(SignIn::Case::idle);
}

QString PanelSignInSection::promptTitle() const
{
    return QStringLiteral("Sign %1 in to your Network").arg(PanelWords::thisComputer());
}

QString PanelSignInSection::promptText() const
{
    return PanelWords::thisComputerAtStart()
        + QStringLiteral(" gets a private address and reaches your Devices and Services directly. The rest of your "
                         "internet stays as it is.");
}

bool PanelSignInSection::promptEnabled() const
{
    return ControlGuards::isEnabled(ControlGuards::Control::addNetwork, ControlGuards::stateOf(m_model));
}

QString PanelSignInSection::promptNotice() const
{
    return m_model.errorLine();
}

void PanelSignInSection::signIn()
{
    if (!promptEnabled())
        return;
    m_model.startSignIn(std::nullopt);
}

void PanelSignInSection::showSignInWindow()
{
    m_model.showSignInWindow(true);
}

void PanelSignInSection::cancelSignIn()
{
    m_model.cancelSignIn();
}

void PanelSignInSection::openSignInPageAgain()
{
    const SignIn &state = m_model.signIn();
    if (state.is(SignIn::Case::showingCode) && state.start())
        m_model.openSignInPage(*state.start());
}

void PanelSignInSection::getNewCode()
{
    const SignIn &state = m_model.signIn();
    if (state.is(SignIn::Case::failed))
        m_model.startSignIn(state.client());
}
