#pragma once

#include "panel/DeviceCredentials.h"

#include <optional>

// How a sign-in ended: approved (with the credentials), expired, or denied in the browser.
class SignInOutcome
{
public:
    enum class Kind { approved, expired, denied };

    static SignInOutcome approved(DeviceCredentials credentials);
    static SignInOutcome expired();
    static SignInOutcome denied();

    Kind kind() const { return m_kind; }
    // Present exactly for `approved`.
    const std::optional<DeviceCredentials> &credentials() const { return m_credentials; }

    bool operator==(const SignInOutcome &) const = default;

private:
    explicit SignInOutcome(Kind kind, std::optional<DeviceCredentials> credentials = std::nullopt);

    Kind m_kind;
    std::optional<DeviceCredentials> m_credentials;
};
