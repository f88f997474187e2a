#include "model/ControlGuards.h"

#include "model/AppModel.h"

namespace ControlGuards {

namespace {

// Which running operation disables which control. Signing out of the active Account stays
// possible while a switch runs; one sign-out at a time.
// A sign-out asked while a connect waits cancels that connect, and turning the switch off
// cancels it too: both stay possible while the tunnel changes.
struct Guard
{
    Control control;
    bool offWhileSigningOut;
    bool offWhileSwitching;
    bool offWhileSigningIn;
    bool offWhileChangingTunnel;
};

constexpr Guard table[] = {
    // control                 sign-out runs  switch runs  sign-in runs  tunnel changes
    {Control::switchNetwork,   true,          true,        false,        true},
    {Control::signOutOfOther,  true,          true,        false,        false},
    {Control::signOutOfActive, true,          false,       false,        false},
    {Control::connectSwitch,   true,          true,        false,        false},
    {Control::addNetwork,      false,         false,       true,         false},
};

} // namespace

State stateOf(const AppModel &model)
{
    const TunnelQueue &queue = model.queue();
    using Kind = TunnelQueue::Kind;
    // A switch shown without a queued one is a screenshot's sample: its controls look the same.
    return State{queue.holds(Kind::signOut), queue.holds(Kind::switchAccount) || model.switching().has_value(),
                 !model.signIn().is(SignIn::Case::idle),
                 queue.holds(Kind::connect) || queue.holds(Kind::disconnect) || queue.holds(Kind::startup)
                     || queue.holds(Kind::signInStart)};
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
        if (guard.offWhileChangingTunnel && state.changingTunnel)
            return QStringLiteral("Wait until the tunnel has finished connecting or disconnecting.");
        return {};
    }
    return {};
}

} // namespace ControlGuards
