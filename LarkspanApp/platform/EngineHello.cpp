#include "platform/EngineHello.h"

#include "platform/JsonInteger.h"

namespace {

std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    const auto number = jsonInteger(value);
    if (!number || *number < 0)
        return std::nullopt;
    return number;
}

} // namespace

std::optional<VPNStatus> EngineHello::statusFromJson(const QJsonValue &value)
{
    const auto number = wholeNumber(value);
    if (!number || *number < 1 || *number > 5)
        return std::nullopt;
    return VPNStatus(*number);
}

std::optional<TunnelRunner> EngineHello::runnerFromJson(const QJsonObject &object, bool *wellFormed)
{
    const QJsonValue profile = object.value(QStringLiteral("profile"));
    const QJsonValue device = object.value(QStringLiteral("device"));
    const bool typed = (profile.isUndefined() || profile.isString()) && (device.isUndefined() || device.isString());
    if (wellFormed)
        *wellFormed = typed;
    if (!typed || !profile.isString())
        return std::nullopt;
    return TunnelRunner{profile.toString(), device.toString()};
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
    const auto version = ExtensionVersion::fromReported(answer.value(QStringLiteral("short_version")),
                                                        answer.value(QStringLiteral("bundle_version")));
    const QString state = answer.value(QStringLiteral("state")).toString();
    const auto status = statusFromJson(answer.value(QStringLiteral("status")));
    const QJsonValue pidValue = answer.value(QStringLiteral("pid"));
    const auto pid = wholeNumber(pidValue);
    bool runnerWellFormed = true;
    const std::optional<TunnelRunner> runner = runnerFromJson(answer, &runnerWellFormed);
    if (!version || !status || !runnerWellFormed
        || (state != u"ready" && state != u"needsApproval") || (!pidValue.isUndefined() && !pid))
        return refuse(QStringLiteral("The tunnel engine's greeting is not in a form Brellow understands."));
    EngineHello hello;
    hello.version = *version;
    hello.ready = state == u"ready";
    hello.status = *status;
    hello.pid = pid.value_or(0);
    if (!isStoppedStatus(*status))
        hello.runner = runner;
    return hello;
}

std::optional<EngineHello::OtherProtocol> EngineHello::otherProtocol(const QJsonObject &answer)
{
    const auto protocol = wholeNumber(answer.value(QStringLiteral("protocol")));
    if (answer.value(QStringLiteral("ok")) != QJsonValue(true) || !protocol || *protocol == protocolVersion)
        return std::nullopt;
    const auto version = ExtensionVersion::fromReported(answer.value(QStringLiteral("short_version")),
                                                        answer.value(QStringLiteral("bundle_version")));
    return OtherProtocol{*protocol, version.value_or(ExtensionVersion{QStringLiteral("protocol %1").arg(*protocol),
                                                                      QStringLiteral("unknown")})};
}
