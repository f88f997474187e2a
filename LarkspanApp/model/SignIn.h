#pragma once

#include "links/DeepLink.h"
#include "panel/SignInStart.h"

#include <QString>
#include <optional>

// Where a sign-in stands. Each case carries the partner (`client`) of the sign-in link that
// started it, so that a retry keeps it.
class SignIn
{
public:
    enum class Case { confirming, starting, showingCode, connecting, failed, idle };

    SignIn() = default; // idle

    static SignIn confirming(DeepLink link);
    static SignIn starting(std::optional<QString> client);
    static SignIn showingCode(SignInStart start, std::optional<QString> client);
    static SignIn connecting(std::optional<QString> client);
    static SignIn failed(QString message, std::optional<QString> client);
    static SignIn idle() { return {}; }

    Case kind() const { return m_case; }
    bool is(Case kind) const { return m_case == kind; }
    // The partner of this sign-in: the link's for `confirming`, none for `idle`.
    std::optional<QString> client() const;
    // The link of `confirming`.
    const std::optional<DeepLink> &link() const { return m_link; }
    // The code of `showingCode`.
    const std::optional<SignInStart> &start() const { return m_start; }
    // The sentence of `failed`.
    const QString &message() const { return m_message; }

    // The case's name as code and the desktop bus spell it ("idle", "showingCode", ...).
    QString caseName() const;
    static QString caseName(Case kind);

    bool operator==(const SignIn &) const = default;

private:
    Case m_case = Case::idle;
    std::optional<DeepLink> m_link;
    std::optional<SignInStart> m_start;
    std::optional<QString> m_client;
    QString m_message;
};
