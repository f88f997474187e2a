// The status decoder (straight from the bytes, through simdjson On-Demand) against the reference
// over Qt's QJsonDocument it replaced: every input decodes to the same status under both, or
// fails under both with the same message; the same for the Member record read alone. Decoding
// against the document just decoded (the refresh's update in place) gives it again.
#include "FuzzSupport.h"
#include "ReferenceStatusDecoder.h"
#include "async/Errors.h"
#include "engine/EngineStatus.h"

#include <QString>
#include <cstdio>
#include <optional>

namespace {

template<typename T>
struct Outcome
{
    std::optional<T> value;
    QString error;
};

template<typename T, typename Decode>
Outcome<T> outcome(Decode decode)
{
    Outcome<T> out;
    try {
        out.value = decode();
    } catch (const DecodingError &failure) {
        out.error = failure.debugDescription();
    }
    return out;
}

template<typename T>
void requireSame(const Outcome<T> &shipped, const Outcome<T> &reference, const char *what)
{
    if (shipped.value.has_value() == reference.value.has_value() && shipped.error == reference.error
        && (!shipped.value || *shipped.value == *reference.value))
        return;
    std::fprintf(stderr, "%s: decoded %s / reference %s\n  error: %s\n  reference error: %s\n", what,
                 shipped.value ? "yes" : "no", reference.value ? "yes" : "no", qPrintable(shipped.error),
                 qPrintable(reference.error));
    Fuzz::fail("the decoder and the reference disagree");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);

    const auto status = outcome<EngineStatus>([&] { return EngineStatus::fromJson(bytes); });
    const auto reference = outcome<EngineStatus>([&] { return ReferenceStatusDecoder::decode(bytes); });
    requireSame(status, reference, "status");

    requireSame(outcome<EngineStatus::Member>([&] { return EngineStatus::Member::fromJson(bytes); }),
                outcome<EngineStatus::Member>([&] { return ReferenceStatusDecoder::decodeMember(bytes); }),
                "member");

    if (status.value) {
        const auto following = outcome<EngineStatus>([&] { return EngineStatus::fromJson(bytes, &*status.value); });
        requireSame(following, reference, "status decoded against itself");
    }
    return 0;
}
