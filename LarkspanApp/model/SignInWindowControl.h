#pragma once

// How the model shows and hides the sign-in window; the user interface fills it in, and runs
// without a display use a window-less stand-in.
class SignInWindowControl
{
public:
    virtual ~SignInWindowControl() = default;

    // Creates the window if needed and brings it to the front without taking the focus.
    virtual void showWithoutActivating() = 0;
    // The same, taking the focus.
    virtual void showActivating() = 0;
    virtual void hide() = 0;
};
