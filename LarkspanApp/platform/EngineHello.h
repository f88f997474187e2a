#pragma once

#include "platform/ExtensionVersion.h"
#include "tunnel/TunnelRunner.h"
#include "tunnel/VPNStatus.h"

#include <QJsonObject>
#include <optional>

// The engine's answer to "hello": who it is and where it stands.
struct EngineHello
{
    static constexpr int protocolVersion = 1;

    ExtensionVersion version;
    bool ready = false; // false: it lacks the privilege it needs (needs approval)
    VPNStatus status = VPNStatus::disconnected;
    qint64 pid = 0;     // 0 when the engine does not say
    // Whose tunnel runs, when the tunnel is not disconnected and the engine says.
    std::optional<TunnelRunner> runner;

    // Reads a "hello" answer; nothing (and `problem` set to a sentence for the user) when it is
    // not one this application understands.
    static std::optional<EngineHello> fromAnswer(const QJsonObject &answer, QString *problem);
    // What a greeting in another protocol says of its engine, enough to replace it.
    struct OtherProtocol
    {
        qint64 protocol = 0;
        ExtensionVersion version; // as reported when it follows the version rule, else "protocol N (unknown)"
    };
    // The greeting of an engine that speaks another protocol number; nothing for any other answer.
    static std::optional<OtherProtocol> otherProtocol(const QJsonObject &answer);
    // Reads a status number of the link; nothing when out of range.
    static std::optional<VPNStatus> statusFromJson(const QJsonValue &value);
    // Reads the optional "profile" and "device" of a greeting or a status event. `wellFormed` is
    // set false when either is present but not a text.
    static std::optional<TunnelRunner> runnerFromJson(const QJsonObject &object, bool *wellFormed = nullptr);
};
