#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What every fuzz target shares: the input as Qt bytes, and a check that aborts (so libFuzzer
// keeps the input) when a property of the code under test does not hold.
namespace Fuzz {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

#define FUZZ_CHECK(condition)                                                                 \
    do {                                                                                       \
        if (!(condition))                                                                      \
            ::Fuzz::fail(#condition " (" __FILE__ ")");                                       \
    } while (false)

// Some Qt code (time zones, text codecs) wants an application object; one for the whole run.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    (void)app;
}

} // namespace Fuzz
