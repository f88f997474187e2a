#pragma once

#include <QDBusConnection>
#include <QStringList>
#include <chrono>

// A second launch hands its link (or, without one, itself) to the instance that owns the
// application's bus name. An instance can be slow to answer (busy in a keyring prompt) or not
// answer at all (stopped), so the hand-over is tried again for a while; a launch that still has
// no answer must exit rather than run a second model beside the first.
class InstanceHandOver
{
public:
    enum class Result {
        handedOver, // the running instance took it
        noInstance, // nobody owns the name: this launch may become the instance
        noAnswer,   // an instance owns the name but did not answer within the bound
    };

    // How long a launch keeps trying: 30 s (tests may shorten it).
    static std::chrono::milliseconds bound();

    // Tries until the owner answers, the name has no owner, or `bound` has passed.
    static Result run(QDBusConnection bus, const QStringList &urls, std::chrono::milliseconds bound);

    // The line a launch that got no answer prints on standard error before it exits with 1.
    static QString noAnswerLine(std::chrono::milliseconds bound);
};
