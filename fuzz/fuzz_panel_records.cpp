// The Panel's records and its problem body. The first byte picks the decoder, the rest is the
// body. What a decoder accepts, its own encoder writes and it reads back as the same record.
#include "FuzzSupport.h"
#include "async/Errors.h"
#include "panel/DeviceCredentials.h"
#include "panel/DeviceInfo.h"
#include "panel/JsonFields.h"
#include "panel/LoopbackOffer.h"
#include "panel/PanelProblem.h"
#include "panel/SignInStart.h"

#include <QJsonDocument>

namespace {

template<typename Record>
void roundTrip(const QByteArray &body)
{
    std::optional<Record> record;
    try {
        record = Record::decode(body);
    } catch (const DecodingError &) {
        return;
    }
    FUZZ_CHECK(Record::decode(record->encoded()) == *record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray body = Fuzz::bytes(data + 1, size - 1);
    switch (data[0] % 5) {
    case 0: {
        roundTrip<SignInStart>(body);
        try {
            const SignInStart start = SignInStart::decode(body);
            // A page it would open is https anywhere or http to this computer, never with user
            // information.
            if (const auto link = start.link()) {
                FUZZ_CHECK(link->scheme() == u"https" || link->scheme() == u"http");
                FUZZ_CHECK(link->userInfo().isEmpty());
            }
            (void)start.host();
            (void)start.prefilled();
        } catch (const DecodingError &) {
        }
        break;
    }
    case 1:
        roundTrip<DeviceCredentials>(body);
        break;
    case 2:
        roundTrip<DeviceInfo>(body);
        try {
            const DeviceInfo info = DeviceInfo::decode(body);
            FUZZ_CHECK(DeviceInfo::firstGraphemes(info.name(), DeviceInfo::maxNameLength) == info.name());
        } catch (const DecodingError &) {
        }
        break;
    case 3:
        try {
            const LoopbackOffer offer = LoopbackOffer::fromJson(JsonFields::parse(body));
            const QByteArray encoded = QJsonDocument(offer.toJson()).toJson(QJsonDocument::Compact);
            FUZZ_CHECK(LoopbackOffer::fromJson(JsonFields::parse(encoded)) == offer);
        } catch (const DecodingError &) {
        }
        break;
    case 4: {
        // Any status, including ones no Panel sends.
        qint64 status = 0;
        if (body.size() >= 2)
            status = qint64(quint8(body[0])) * 256 + quint8(body[1]) - 1000;
        const PanelProblem problem = PanelProblem::from(body, status);
        FUZZ_CHECK(!problem.code.isEmpty());
        FUZZ_CHECK(!problem.description().isEmpty() || (problem.detail && problem.detail->isEmpty()));
        (void)PanelProblem::reasonCode(status);
        break;
    }
    }
    return 0;
}
