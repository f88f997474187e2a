#pragma once

#include "model/SignIn.h"

#include <QDateTime>
#include <QString>
#include <optional>

// What the sign-in window shows for one sign-in state: the header, the body of the state and
// its buttons. A plain value computed from the state alone, so that every case can be read in
// a test without a window.
struct SignInContent
{
    // Which of the four bodies the view lays out.
    enum class Body {
        progress,     // a spinner and a line ("Asking for a code…", "Approved. Connecting…")
        code,         // the instruction, the code box and the waiting line
        failure,      // the symbol and the failure sentence
        confirmation, // the link's sentence
    };

    // What the second button (after "Cancel") does; `none` when there is only "Cancel".
    enum class Action { none, openPageAgain, getNewCode, continueSignIn };

    QString title;
    QString subtitle;
    Body body = Body::progress;
    // The line beside the spinner, the instruction above the code, the failure sentence, or
    // the link's sentence.
    QString text;
    // The code box (Body::code only).
    QString code;
    bool codeCopyable = false;
    // "Waiting for approval at {host}" (Body::code only).
    QString waitingLine;
    // The page a phone can open to approve (the page with the code when the Panel gives one),
    // for the QR code (Body::code only); and when the code expires.
    QString pageLink;
    std::optional<QDateTime> expiresAt;
    // "Expires in 9:41", or "Expired" (Body::code with an expiry only; see atTime).
    QString expiryText;

    Action action = Action::none;
    QString actionTitle;
    // Drawn in the primary style.
    bool actionPrimary = false;
    // Answers the Return key. Escape always answers "Cancel".
    bool actionIsDefault = false;

    bool operator==(const SignInContent &) const = default;
};

// The content for `state`; `hasAccounts` is whether any Account exists (the link sentence says
// the other Networks stay signed in).
SignInContent signInContent(const SignIn &state, bool hasAccounts);

// `content` at the time `now`: a code's countdown to its expiry ("Expires in {m}:{ss}"), and
// at zero "Expired" with "Get a New Code" as the primary and default button.
SignInContent atTime(SignInContent content, const QDateTime &now);
