// The Account decoder and the legacy single-device record: strict reading, and what is read
// writes back and reads the same (nothing is stored that would not read back).
#include "FuzzSupport.h"
#include "accounts/Account.h"
#include "secrets/StoredDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    Fuzz::ensureApplication();
    const QByteArray json = Fuzz::bytes(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        const auto account = Account::fromJson(json);
        if (!account)
            return 0;
        const auto written = account->json();
        FUZZ_CHECK(written.has_value());
        FUZZ_CHECK(Account::fromJson(*written) == account);
        (void)account->title();
        (void)account->subtitle();
        (void)account->partner();
        (void)account->initial();
    } else {
        const auto device = StoredDevice::fromJson(json);
        if (!device)
            return 0;
        const auto written = device->json();
        FUZZ_CHECK(written.has_value());
        FUZZ_CHECK(StoredDevice::fromJson(*written) == device);
    }
    return 0;
}
