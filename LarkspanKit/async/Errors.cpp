#include "async/Errors.h"

const char *AppError::what() const noexcept
{
    if (m_what.isEmpty())
        m_what = description().toUtf8();
    return m_what.constData();
}

QString CancelledError::description() const
{
    return QStringLiteral("cancelled");
}

NetworkError::NetworkError(Code code, QString systemText)
    : m_code(code)
    , m_systemText(std::move(systemText))
{
}

bool NetworkError::isUnreachable() const
{
    switch (m_code) {
    case Code::notConnected:
    case Code::cannotFindHost:
    case Code::cannotConnect:
    case Code::timedOut:
    case Code::connectionLost:
        return true;
    default:
        return false;
    }
}

QString NetworkError::description() const
{
    switch (m_code) {
    case Code::notConnected:
        return QStringLiteral("The Internet connection appears to be offline.");
    case Code::cannotFindHost:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case Code::cannotConnect:
        return QStringLiteral("Could not connect to the server.");
    case Code::timedOut:
        return QStringLiteral("The request timed out.");
    case Code::connectionLost:
        return QStringLiteral("The network connection was lost.");
    case Code::badURL:
        return QStringLiteral("unsupported URL");
    case Code::badServerResponse:
        return QStringLiteral("The server returned an invalid response.");
    case Code::cancelled:
        return QStringLiteral("cancelled");
    case Code::cannotCreateFile:
        return QStringLiteral("The file could not be created.");
    case Code::other:
        break;
    }
    return m_systemText.isEmpty() ? QStringLiteral("An unknown network error occurred.") : m_systemText;
}

DecodingError::DecodingError(QString debugDescription)
    : m_debugDescription(std::move(debugDescription))
{
}

QString DecodingError::description() const
{
    return QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.");
}

TunnelError::TunnelError(Domain domain, QString systemText)
    : m_domain(domain)
    , m_systemText(std::move(systemText))
{
}
