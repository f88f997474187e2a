#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <optional>

// Faults injected through the admin API, per endpoint name ("start", "token", "remove",
// "usage", "network", "page"): forced answers, redirects, delays and dropped connections for
// the next N requests. Also counts every request per endpoint, faulted or not.
class Faults
{
public:
    struct ForcedAnswer
    {
        int status;
        QByteArray body;
    };

    struct Redirect
    {
        int status;
        std::optional<QByteArray> location; // none: a redirect status without "Location"
    };

    void count(const QString &endpoint) { ++m_counts[endpoint]; }
    QJsonObject counts() const;

    void forceAnswer(const QString &endpoint, int status, const QByteArray &body, int times);
    void delay(const QString &endpoint, int milliseconds, int times);
    void drop(const QString &endpoint, int times);
    void redirect(const QString &endpoint, const Redirect &redirect, int times);

    // Each take… consumes one pending fault of its kind for `endpoint`, if any.
    bool takeDrop(const QString &endpoint);
    std::optional<ForcedAnswer> takeForcedAnswer(const QString &endpoint);
    int takeDelay(const QString &endpoint); // 0: none
    std::optional<Redirect> takeRedirect(const QString &endpoint);

    void reset();

private:
    template<typename T>
    struct Pending
    {
        T value{};
        int remaining = 0;
    };

    QHash<QString, int> m_counts;
    QHash<QString, Pending<ForcedAnswer>> m_answers;
    QHash<QString, Pending<int>> m_delays;
    QHash<QString, Pending<Redirect>> m_redirects;
    QHash<QString, int> m_drops;
};
