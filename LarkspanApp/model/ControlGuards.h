#pragma once

#include <QString>

class AppModel;

// When the panel's controls may act. The panel and the tray menu enable each control by this one
// table, and the desktop bus refuses the matching action in exactly the same states, so none
// offers what another forbids. It reads the model's queue of operations on the tunnel.
namespace ControlGuards {

enum class Control {
    switchNetwork,   // the row of another Account; the bus "switch"
    signOutOfOther,  // the context-menu sign-out of another Account's row
    signOutOfActive, // "Sign Out of {title}…"; a bus "sign-out" of the active Account
    connectSwitch,   // the connect switch, on and off; the bus "connect" and "disconnect"
    addNetwork,      // "Add Network…" and "Sign In…"; the bus "add-network"
};

// What the guards look at.
struct State
{
    bool signingOut = false;    // a sign-out is queued or running
    bool switching = false;     // a switch is queued or running
    bool signingIn = false;     // `signIn` is not idle
    bool changingTunnel = false; // a connect, disconnect, reconnect or a sign-in's start is queued or running
};

State stateOf(const AppModel &model);

// Empty when `control` may act in `state`, else the reason it may not (the bus's refusal).
QString refusal(Control control, const State &state);

inline bool isEnabled(Control control, const State &state)
{
    return refusal(control, state).isEmpty();
}

} // namespace ControlGuards
