#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// The page where the user approves a sign-in (GET /device, with ?user_code=… when the code is
// filled in). Its contract, which the browser test relies on:
// - element "user-code" shows the code; buttons "approve" and "deny" post the decision to
//   /device/approve or /device/deny and report in element "result" (data-state "approved",
//   "denied" or "error");
// - element "proof" reports the loopback check in data-state: "checking" while it runs, then
//   "verified", "failed", "none" (the sign-in carries no offer) or "error" (the app's listener
//   could not be reached). For the check the page fetches the nonce from
//   http://127.0.0.1:{port}/brellow/sign-in-proof and posts it with the user code to
//   /device/proof, which compares its SHA-256 with the offer's digest.
class VerificationPage
{
public:
    // The page for a known sign-in (`info` from SignInStore::pageInfo).
    static QByteArray forSignIn(const QJsonObject &info);
    // The page that asks for a code; `unknownCode` is a code that matched nothing.
    static QByteArray askForCode(const std::optional<QString> &unknownCode);
};
