// The EngineStatus decoder, against Qt's JSON reader (for the well-formedness of the document)
// and against its own encoder (what it accepts encodes and decodes to the same status).
#include "FuzzSupport.h"
#include "async/Errors.h"
#include "engine/EngineStatus.h"
#include "engine/StatusEquality.h"
#include "engine/StatusUpdate.h"
#include "json/JsonText.h"

#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    std::optional<EngineStatus> status;
    try {
        status = EngineStatus::fromJson(bytes);
    } catch (const DecodingError &) {
    }
    // The non-throwing reading agrees with the throwing one.
    QString error;
    const auto tried = EngineStatus::tryFromJson(bytes, &error);
    FUZZ_CHECK(tried == status);
    FUZZ_CHECK(tried || !error.isEmpty());

    try {
        (void)EngineStatus::Member::fromJson(bytes);
    } catch (const DecodingError &) {
    }
    if (!status)
        return 0;

    // Accepted: Qt's reader takes the same bytes as one object, with valid text only.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    FUZZ_CHECK(parseError.error == QJsonParseError::NoError && document.isObject());
    FUZZ_CHECK(JsonText::holdsOnlyValidText(bytes));

    const QByteArray encoded = status->toJson();
    const auto again = EngineStatus::tryFromJson(encoded);
    FUZZ_CHECK(again && *again == *status);
    FUZZ_CHECK(again->toJson() == encoded);
    // Decoding against a previous document (taking its equal entries) changes nothing.
    const auto following = EngineStatus::tryFromJson(bytes, nullptr, &*again);
    FUZZ_CHECK(following && *following == *status);
    // Applied in place as an update of another document (every Device's state flipped), the
    // result is the same status, and the differences named are those between the two.
    EngineStatus flipped = *status;
    for (EngineStatus::Device &device : flipped.devices)
        device.online = !device.online;
    std::optional<EngineStatus> held = EngineStatus::tryFromJson(flipped.toJson());
    FUZZ_CHECK(held.has_value());
    const EngineStatus heldBefore = EngineStatus::fromJson(flipped.toJson());
    StatusUpdate::Applied applied = StatusUpdate::decode(bytes, &*held).applyTo(held);
    FUZZ_CHECK(held && *held == *status);
    const StatusEquality::Differences compared = StatusEquality::differences(heldBefore, *status);
    FUZZ_CHECK(applied.differences.devices == compared.devices && applied.differences.services == compared.services);
    FUZZ_CHECK(applied.differences.other == compared.other && applied.differences.reshaped == compared.reshaped);
    for (const auto &service : status->services) {
        if (service.url)
            FUZZ_CHECK(EngineStatus::isValidURLText(*service.url));
        (void)service.openURL();
    }
    if (status->member)
        (void)status->member->initials();
    (void)status->devicesOnlineFirst();
    (void)status->servicesOnlineFirst();
    return 0;
}
