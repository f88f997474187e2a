#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <optional>

// What the loopback proof's listener does with the bytes of one connection, apart from the
// sockets: gathering the request head and deciding its answer. Pure functions of their inputs,
// so that every rule can be tried with any bytes at all.
namespace ProofRequest {

// The one path that hands out the nonce.
constexpr char proofPath[] = "/brellow/sign-in-proof";

// The normalised origin of a URL (see LoopbackProof::origin).
std::optional<QString> origin(const QString &url);

// Gathers a request head: everything before the first blank line ("\r\n\r\n"). A head that
// has not ended within `limit` bytes is refused.
class HeadReader
{
public:
    enum class Step {
        needMore, // the head has not ended yet
        head,     // head() holds the whole head, without its blank line
        tooLong,  // more than `limit` bytes and no end: the connection must be cut
    };

    explicit HeadReader(qsizetype limit)
        : m_limit(limit)
    {
    }

    // Adds the next bytes read (at most `limit` at a time); after `head` nothing more is taken.
    Step add(QByteArrayView bytes);
    const QByteArray &head() const { return m_head; }
    void clear();

private:
    QByteArray m_buffer;
    QByteArray m_head;
    qsizetype m_limit;
    bool m_complete = false;
};

// One answer: the whole bytes, and whether it hands out the nonce.
struct Answer
{
    QByteArray bytes;
    bool deliversNonce = false;
};

// The proof's state that requests read: the allowed origins and whether the nonce went out.
struct Gate
{
    QSet<QString> origins;
    bool used = false;
};

// The answer to the request whose head is `head`. Hands out `nonce` (and sets `gate.used`) only
// for a GET of the proof path with Host `expectedHost` ("127.0.0.1:{port}") and an allowed,
// normalised Origin, and only once. The caller holds whatever lock guards `gate`.
Answer decide(const QByteArray &head, const QString &expectedHost, Gate &gate, const QByteArray &nonce);

} // namespace ProofRequest
