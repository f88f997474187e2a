#pragma once

#include <QString>

struct Account;
class QMessageBox;

// The confirmation before a sign-out: a modal alert with the question, what signing out means
// for this computer, and the buttons "Sign Out" (the default, Return) and "Cancel" (Escape, and
// closing the alert). Only "Sign Out" confirms.
namespace SignOutAlert {

// The alert for these texts, configured but not shown; the caller owns it.
QMessageBox *create(const QString &message, const QString &informativeText);

// Shows the alert for these texts in front of every other window and waits for the answer:
// true only for "Sign Out".
bool confirm(const QString &message, const QString &informativeText);

// The same with the panel's texts for signing out of `account`.
bool confirm(const Account &account);

} // namespace SignOutAlert
