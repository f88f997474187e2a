#include "panel/SignInOutcome.h"

SignInOutcome::SignInOutcome(Kind kind, std::optional<DeviceCredentials> credentials)
    : m_kind(kind)
    , m_credentials(std::move(credentials))
{
}

SignInOutcome SignInOutcome::approved(DeviceCredentials credentials)
{
    return SignInOutcome(Kind::approved, std::move(credentials));
}

SignInOutcome SignInOutcome::expired()
{
    return SignInOutcome(Kind::expired);
}

SignInOutcome SignInOutcome::denied()
{
    return SignInOutcome(Kind::denied);
}
