// The engine link's line reader and greeting check. The input is cut into reads at the places
// its first byte says; every line goes through the reading of one message, and every answer
// through the greeting check. Properties: lines come out exactly as sent, nothing longer than
// the bound is ever handed on, and a greeting is never both understood and another protocol's.
#include "FuzzSupport.h"
#include "platform/EngineHello.h"
#include "platform/EngineLineReader.h"

namespace {

// Small, so that inputs of a few kilobytes reach the bound.
constexpr qsizetype maxLine = 2048;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype readSize = 1 + data[0] * 13;
    const QByteArray bytes = Fuzz::bytes(data + 1, size - 1);

    EngineLineReader reader(maxLine);
    QByteArray joined;
    bool tooLong = false;
    for (qsizetype at = 0; at < bytes.size() && !tooLong; at += readSize) {
        reader.append(bytes.mid(at, readSize));
        QByteArray line;
        EngineLineReader::Step step;
        while ((step = reader.next(&line)) == EngineLineReader::Step::line) {
            FUZZ_CHECK(!line.contains('\n') && line.size() <= maxLine);
            joined += line + '\n';
            const EngineLine read = EngineLine::read(line);
            if (read.kind != EngineLine::Kind::answer)
                continue;
            QString problem;
            const auto hello = EngineHello::fromAnswer(read.object, &problem);
            const auto other = EngineHello::otherProtocol(read.object);
            FUZZ_CHECK(!(hello && other));
            FUZZ_CHECK(hello || !problem.isEmpty());
            if (hello)
                FUZZ_CHECK(hello->pid >= 0);
        }
        tooLong = step == EngineLineReader::Step::tooLong;
        FUZZ_CHECK(tooLong || reader.buffered() <= maxLine);
    }
    // Everything handed on is the input's first lines, unchanged.
    FUZZ_CHECK(bytes.startsWith(joined));
    if (!tooLong)
        FUZZ_CHECK(joined.size() + reader.buffered() == bytes.size());
    return 0;
}
