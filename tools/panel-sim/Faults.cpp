#include "Faults.h"

QJsonObject Faults::counts() const
{
    QJsonObject result;
    for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

void Faults::forceAnswer(const QString &endpoint, int status, const QByteArray &body, int times)
{
    m_answers[endpoint] = {ForcedAnswer{status, body}, times};
}

void Faults::delay(const QString &endpoint, int milliseconds, int times)
{
    m_delays[endpoint] = {milliseconds, times};
}

void Faults::drop(const QString &endpoint, int times)
{
    m_drops[endpoint] = times;
}

void Faults::redirect(const QString &endpoint, const Redirect &redirect, int times)
{
    m_redirects[endpoint] = {redirect, times};
}

bool Faults::takeDrop(const QString &endpoint)
{
    auto found = m_drops.find(endpoint);
    if (found == m_drops.end() || *found <= 0)
        return false;
    --*found;
    return true;
}

std::optional<Faults::ForcedAnswer> Faults::takeForcedAnswer(const QString &endpoint)
{
    auto found = m_answers.find(endpoint);
    if (found == m_answers.end() || found->remaining <= 0)
        return std::nullopt;
    --found->remaining;
    return found->value;
}

int Faults::takeDelay(const QString &endpoint)
{
    auto found = m_delays.find(endpoint);
    if (found == m_delays.end() || found->remaining <= 0)
        return 0;
    --found->remaining;
    return found->value;
}

std::optional<Faults::Redirect> Faults::takeRedirect(const QString &endpoint)
{
    auto found = m_redirects.find(endpoint);
    if (found == m_redirects.end() || found->remaining <= 0)
        return std::nullopt;
    --found->remaining;
    return found->value;
}

void Faults::reset()
{
    m_counts.clear();
    m_answers.clear();
    m_delays.clear();
    m_drops.clear();
    m_redirects.clear();
}
