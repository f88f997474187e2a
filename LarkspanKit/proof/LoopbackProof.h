#pragma once

#include "panel/LoopbackOffer.h"
#include "proof/ProofRequest.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

class QThread;
class ProofListener;
struct ProofState;

// The one-shot HTTP listener on 127.0.0.1 through which the Panel's sign-in page proves that the
// sign-in it shows was started on this computer. The page fetches a random nonce from
// GET /brellow/sign-in-proof (cross-origin, so only from an allowed page origin); the Panel gets
// only the listener's port and the nonce's SHA-256 beforehand. The nonce is handed out once,
// then the listener closes.
//
// The listener runs on a thread of its own, so one request is decided at a time whatever the
// main thread is doing; allow() may be called from any thread. Releasing the proof stops its
// listener and drops the connections it still holds.
class LoopbackProof
{
public:
    // Fills `size` bytes with cryptographically secure random bytes; false on failure.
    using RandomSource = bool (*)(std::byte *buffer, std::size_t size);

    static constexpr const char *proofPath = ProofRequest::proofPath;
    // A request head must end (blank line) within this many bytes, read at most this many at a time.
    static constexpr qsizetype headLimit = 8192;
    // Every connection is cut this long after it was accepted, answered or not.
    static constexpr std::chrono::milliseconds connectionLimit{5000};
    // Beyond this many open connections the oldest is cut, so that a flood of idle connections
    // cannot use up the process's file descriptors.
    static constexpr int connectionCap = 512;

    // Creates the nonce, starts listening on 127.0.0.1 at a port the system chooses, allows the
    // origins of `allowing` and stops listening after `lifetime`. Fails with NetworkError
    // (cannotCreateFile when no random bytes can be had; other with the system's text when the
    // listener cannot be started).
    static QCoro::Task<std::shared_ptr<LoopbackProof>> start(QStringList allowing,
                                                             std::chrono::milliseconds lifetime,
                                                             RandomSource random = systemRandom);

    ~LoopbackProof();
    LoopbackProof(const LoopbackProof &) = delete;
    LoopbackProof &operator=(const LoopbackProof &) = delete;

    qint64 port() const { return m_port; }
    // 64 lower-case hexadecimal digits: a secret, never logged or shown.
    QString nonce() const { return m_nonce; }
    // What the Panel is told: the port, and the SHA-256 of the nonce's 64-character text (not of
    // the raw random bytes) as lower-case hex.
    LoopbackOffer offer() const;

    // Lets pages of these URLs' origins fetch the nonce. URLs without an origin are skipped.
    // Thread-safe.
    void allow(const QStringList &urls);
    // Stops listening (the port is closed when this returns). Connections already accepted
    // finish on their own, within their time limit. Idempotent.
    void close();
    // Whether the listener still accepts connections.
    bool isListening() const;

    // The normalised origin of a URL: lower-case "http" or "https", "://", the lower-case host
    // and ":port" unless it is the scheme's default. Path, query, fragment and user information
    // are ignored. Nothing for other schemes, a missing host or text that does not parse.
    static std::optional<QString> origin(const QString &url);

    // getrandom(2).
    static bool systemRandom(std::byte *buffer, std::size_t size);

private:
    LoopbackProof(qint64 port, QString nonce, std::shared_ptr<ProofState> state, QThread *thread,
                  ProofListener *listener);

    const qint64 m_port;
    const QString m_nonce;
    const std::shared_ptr<ProofState> m_state;
    QThread *const m_thread;
    ProofListener *const m_listener;
};
