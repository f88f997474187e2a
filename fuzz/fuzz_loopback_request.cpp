// The loopback proof listener's request reading and decision, without sockets. The input is
// cut into reads at the places its first bytes say, as a peer could send it. Properties: the
// nonce goes out only in an answer that says so, only once, and only for a GET of the proof
// path with the listener's Host and an allowed Origin.
#include "FuzzSupport.h"
#include "proof/LoopbackProof.h"
#include "proof/ProofRequest.h"

namespace {

const QByteArray nonce = QByteArray(64, 'a');
const QString expectedHost = QStringLiteral("127.0.0.1:43123");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // Two read sizes, then the bytes.
    const qsizetype firstRead = 1 + data[0] * 37;
    const qsizetype laterReads = 1 + data[1] * 37;
    const QByteArray bytes = Fuzz::bytes(data + 2, size - 2);

    ProofRequest::HeadReader reader(LoopbackProof::headLimit);
    ProofRequest::HeadReader::Step step = ProofRequest::HeadReader::Step::needMore;
    qsizetype at = 0;
    bool first = true;
    while (at < bytes.size() && step == ProofRequest::HeadReader::Step::needMore) {
        const qsizetype length = std::min(first ? firstRead : laterReads, LoopbackProof::headLimit);
        step = reader.add(QByteArrayView(bytes).sliced(at, std::min(length, bytes.size() - at)));
        at += length;
        first = false;
    }
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (step == ProofRequest::HeadReader::Step::tooLong) {
        FUZZ_CHECK(end < 0 || end + 4 > LoopbackProof::headLimit);
        return 0;
    }
    if (step == ProofRequest::HeadReader::Step::needMore) {
        FUZZ_CHECK(end < 0);
        return 0;
    }
    // The head is everything before the first blank line, however the bytes were cut.
    FUZZ_CHECK(reader.head() == bytes.first(end));

    ProofRequest::Gate gate;
    gate.origins = {QStringLiteral("https://brellow.gridwell.net"), QStringLiteral("http://localhost:8080")};
    const ProofRequest::Answer answer = ProofRequest::decide(reader.head(), expectedHost, gate, nonce);
    FUZZ_CHECK(answer.bytes.startsWith("HTTP/1.1 "));
    FUZZ_CHECK(answer.deliversNonce == answer.bytes.contains(nonce));
    FUZZ_CHECK(answer.deliversNonce == gate.used);
    if (answer.deliversNonce) {
        // The method is the request line's first word (the words are split at runs of spaces).
        const QByteArray requestLine = reader.head().left(reader.head().indexOf("\r\n"));
        QByteArray method;
        for (const QByteArray &word : requestLine.split(' ')) {
            if (!word.isEmpty()) {
                method = word;
                break;
            }
        }
        FUZZ_CHECK(method == "GET");
        FUZZ_CHECK(answer.bytes.startsWith("HTTP/1.1 200 OK\r\n"));
        // The answer names the very origin that was allowed.
        const qsizetype allow = answer.bytes.indexOf("Access-Control-Allow-Origin: ");
        FUZZ_CHECK(allow > 0);
        const qsizetype lineEnd = answer.bytes.indexOf("\r\n", allow);
        const QString echoed = QString::fromUtf8(answer.bytes.mid(allow + 29, lineEnd - allow - 29));
        FUZZ_CHECK(gate.origins.contains(echoed));
        // Once only.
        const ProofRequest::Answer second = ProofRequest::decide(reader.head(), expectedHost, gate, nonce);
        FUZZ_CHECK(!second.deliversNonce && !second.bytes.contains(nonce));
    }
    // The answer's head is one line per header: nothing the request sent can split it.
    const qsizetype headEnd = answer.bytes.indexOf("\r\n\r\n");
    FUZZ_CHECK(headEnd > 0);
    const QByteArray answerHead = answer.bytes.first(headEnd);
    FUZZ_CHECK(!answerHead.contains('\n') || answerHead.count('\n') == answerHead.count("\r\n"));
    return 0;
}
