#include "platform/EngineHello.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr qsizetype maxVersionLength = 64;

bool isVersionText(const QJsonValue &value)
{
    const QString text = value.toString();
    return value.isString() && !text.isEmpty() && text.size() <= maxVersionLength
        && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isPrint() && !c.isSpace(); });
}

std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (std::trunc(number) != number || number < 0 || number > 9007199254740992.0)
        return std::nullopt;
    return qint64(number);
}

} // namespace

std::optional<VPNStatus> EngineHello::statusFromJson(const QJsonValue &value)
{
    const auto number = wholeNumber(value);
    if (!number || *number < 1 || *number > 5)
        return std::nullopt;
    return VPNStatus(*number);
}

std::optional<EngineHello> EngineHello::fromAnswer(const QJsonObject &answer, QString *problem)
{
    const auto refuse = [problem](const QString &text) -> std::optional<EngineHello> {
        if (problem)
            *problem = text;
        return std::nullopt;
    };
    const auto protocol = wholeNumber(answer.value(QStringLiteral("protocol")));
    if (answer.value(QStringLiteral("ok")) != QJsonValue(true) || !protocol)
        return refuse(QStringLiteral("The tunnel engine did not answer the greeting as expected."));
    if (*protocol != protocolVersion)
        return refuse(QStringLiteral("The tunnel engine speaks protocol %1, but Brellow speaks protocol %2.")
                          .arg(*protocol)
                          .arg(protocolVersion));
    const QJsonValue shortVersion = answer.value(QStringLiteral("short_version"));
    const QJsonValue bundleVersion = answer.value(QStringLiteral("bundle_version"));
    const QString state = answer.value(QStringLiteral("state")).toString();
    const auto status = statusFromJson(answer.value(QStringLiteral("status")));
    const QJsonValue pidValue = answer.value(QStringLiteral("pid"));
    const auto pid = wholeNumber(pidValue);
    if (!isVersionText(shortVersion) || !isVersionText(bundleVersion) || !status
        || (state != u"ready" && state != u"needsApproval") || (!pidValue.isUndefined() && !pid))
        return refuse(QStringLiteral("The tunnel engine's greeting is not in a form Brellow understands."));
    EngineHello hello;
    hello.version = {shortVersion.toString(), bundleVersion.toString()};
    hello.ready = state == u"ready";
    hello.status = *status;
    hello.pid = pid.value_or(0);
    return hello;
}
