#include "accounts/AccountError.h"

#include "platform/PlatformTexts.h"

AccountError::AccountError(Code code, QString panelURL)
    : m_code(code)
    , m_panelURL(std::move(panelURL))
{
}

AccountError AccountError::panelNotAllowed(QString panelURL)
{
    return AccountError(Code::panelNotAllowed, std::move(panelURL));
}

AccountError AccountError::badID()
{
    return AccountError(Code::badID, QString());
}

AccountError AccountError::stillRunning()
{
    return AccountError(Code::stillRunning, QString());
}

QString AccountError::description() const
{
    switch (m_code) {
    case Code::panelNotAllowed:
        return QStringLiteral("%1 is not a Brellow address, so this account's Device token stays on %2. "
                              "Sign out of it and sign in again.")
            .arg(m_panelURL, QString::fromUtf8(PlatformTexts::thisComputer));
    case Code::badID:
        return QStringLiteral("The account's identifier is not valid.");
    case Code::stillRunning:
        return QStringLiteral("The tunnel of the current Network did not stop, so Brellow did not switch.");
    }
    return QString();
}

bool AccountError::operator==(const AccountError &other) const
{
    if (m_code != other.m_code)
        return false;
    return m_code != Code::panelNotAllowed || m_panelURL == other.m_panelURL;
}
