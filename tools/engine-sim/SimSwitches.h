#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// The test switches of engine-sim. They come from <state dir>/switches.json at start, from the
// command line, and at run time from the "sim" request.
struct SimSwitches
{
    bool needsApproval = false;   // lacks its privilege until a "sim" request grants it
    QString refuseStart;          // non-empty: every start fails with this text
    bool neverStop = false;       // "stop" is acknowledged but the tunnel stays up
    bool garbageStatus = false;   // "status" is answered with bytes that are not a status document
    QString crashOn;              // an op ("start", "stop", ...) or message cmd ("status", ...) that kills the engine
    QString hangOn;               // an op or message cmd on which the engine stops itself (SIGSTOP), once
    int replyDelayMs = 0;         // provider-message replies wait this long
    std::optional<QByteArray> signOutReply; // raw reply to "sign_out" (default {"ok":true})
    // Timing, for the tests of a slow engine:
    int helloDelayMs = 0;         // "hello" is answered this long after it arrives
    QString refuseHello;          // non-empty: "hello" is refused with this text
    int startAnswerDelayMs = 0;   // a "start" is taken up (and answered) this long after it arrives
    int statusEventDelayMs = 0;   // status events reach the clients this long after the change
    int statusReplyDelayMs = 0;   // replies to the "status" message wait this long (instead of replyDelayMs)
    int protocol = 1;             // the protocol number "hello" reports

    // Applies the members present in `object` (snake-case keys as in switches.json); a member of
    // the wrong type is refused with a sentence in `error`.
    bool merge(const QJsonObject &object, QString *error);
    QJsonObject toJson() const;
};
