// The update feed's decoder. What it accepts has an https download page and a release that
// compares with any running build without crashing (or throws the feed's own error).
#include "FuzzSupport.h"
#include "update/UpdateFeed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = Fuzz::bytes(data, size);
    std::optional<UpdateFeed> feed;
    try {
        feed = UpdateFeed::decode(body);
    } catch (const UpdateFeedError &error) {
        FUZZ_CHECK(!error.description().isEmpty());
        return 0;
    }
    FUZZ_CHECK(feed->downloadURL.scheme() == u"https");
    FUZZ_CHECK(feed->downloadURL.isValid());
    FUZZ_CHECK(body.size() <= UpdateFeed::maxBytes);
    for (const auto &[version, build] : {std::pair{"1.0.0", "1"}, std::pair{"99.0", "100000"}}) {
        try {
            (void)feed->compare(ReleaseNumber::running(QString::fromLatin1(version), QString::fromLatin1(build)));
        } catch (const UpdateFeedError &) {
        }
    }
    return 0;
}
