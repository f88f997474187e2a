#include "model/SignIn.h"

SignIn SignIn::confirming(DeepLink link)
{
    SignIn state;
    state.m_case = Case::confirming;
    state.m_link = std::move(link);
    return state;
}

SignIn SignIn::starting(std::optional<QString> client)
{
    SignIn state;
    state.m_case = Case::starting;
    state.m_client = std::move(client);
    return state;
}

SignIn SignIn::showingCode(SignInStart start, std::optional<QString> client)
{
    SignIn state;
    state.m_case = Case::showingCode;
    state.m_start = std::move(start);
    state.m_client = std::move(client);
    return state;
}

SignIn SignIn::connecting(std::optional<QString> client)
{
    SignIn state;
    state.m_case = Case::connecting;
    state.m_client = std::move(client);
    return state;
}

SignIn SignIn::failed(QString message, std::optional<QString> client)
{
    SignIn state;
    state.m_case = Case::failed;
    state.m_message = std::move(message);
    state.m_client = std::move(client);
    return state;
}

std::optional<QString> SignIn::client() const
{
    switch (m_case) {
    case Case::confirming:
        return m_link ? m_link->client : std::nullopt;
    case Case::idle:
        return std::nullopt;
    default:
        return m_client;
    }
}

QString SignIn::caseName(Case kind)
{
    switch (kind) {
    case Case::confirming:
        return QStringLiteral("confirming");
    case Case::starting:
        return QStringLiteral("starting");
    case Case::showingCode:
        return QStringLiteral("showingCode");
    case Case::connecting:
        return QStringLiteral("connecting");
    case Case::failed:
        return QStringLiteral("failed");
    case Case::idle:
        break;
    }
    return QStringLiteral("idle");
}

QString SignIn::caseName() const
{
    return caseName(m_case);
}
