// The Panel's date parser. An accepted date is a valid UTC moment that the Panel's own format
// writes and the parser reads back unchanged.
#include "FuzzSupport.h"
#include "panel/PanelDate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::ensureApplication();
    const QString text = QString::fromUtf8(Fuzz::bytes(data, size));
    const auto date = PanelDate::parse(text);
    if (!date)
        return 0;
    FUZZ_CHECK(date->isValid());
    FUZZ_CHECK(date->timeSpec() == Qt::UTC);
    const QString written = PanelDate::format(*date);
    const auto again = PanelDate::parse(written);
    FUZZ_CHECK(again && *again == *date);
    FUZZ_CHECK(PanelDate::format(*again) == written);
    return 0;
}
