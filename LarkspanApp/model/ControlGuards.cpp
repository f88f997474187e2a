#include "model/ControlGuards.h"

#include "model/AppModel.h"

namespace ControlGuards {

namespace {

// Which running operation disables which control. Signing out of the active Account stays
// possible while a switch runs; one sign-out at a time.
struct Guard
{
    Control control;
    bool offWhileSigningOut;
    bool offWhileSwitching;
    bool offWhileSigningIn;
};

constexpr Guard table[] = {
    // control                 sign-out runs  switch runs  sign-in runs
    {Control::switchNetwork,   true,          true,        false},
    {Control::signOutOfOther,  true,          true,        false},
    {Control::signOutOfActive, true,          false,       false},
    {Control::connectSwitch,   true,          true,        false},
    {Control::addNetwork,      false,         false,       true},
};

} // namespace

State stateOf(const AppModel &model)
{
    return State{model.busy(), model.switching().has_value(), !model.signIn().is(SignIn::Case::idle)};
}

QString refusal(Control control, const State &state)
{
    for (const Guard &guard : table) {
        if (guard.control != control)
            continue;
        if (guard.offWhileSigningOut && state.signingOut)
            return QStringLiteral("Wait until the running sign-out has finished.");
        if (guard.offWhileSwitching && state.switching)
            return QStringLiteral("Wait until the running switch has finished.");
        if (guard.offWhileSigningIn && state.signingIn)
            return QStringLiteral("A sign-in is already under way.");
        return {};
    }
    return {};
}

} // namespace ControlGuards
