// Decoding cost of the Panel's replies: the strict date parser and whole records, as the
// poller meets them a few times a minute (and a misbehaving Panel could send far more).
#include "panel/DeviceCredentials.h"
#include "panel/DeviceInfo.h"
#include "panel/PanelDate.h"
#include "panel/PanelProblem.h"
#include "panel/SignInStart.h"

#include <benchmark/benchmark.h>

namespace {

// The input is built before the loop, so the time covers the parse and dropping its result.
// DoNotOptimize keeps the compiler from removing a call whose result is otherwise unused.
void parseDateWithFraction(benchmark::State &state)
{
    // Has both a fraction and a non-zero offset to work through: the moment is 03:06:07.250 in
    // UTC.
    const QString text = QStringLiteral("2025-03-04T05:06:07.250+02:00");
    for (auto _ : state)
        benchmark::DoNotOptimize(PanelDate::parse(text));
}
BENCHMARK(parseDateWithFraction);

void decodeSignInStart(benchmark::State &state)
{
    // Mixes plain strings with a timestamp and a number, whereas the credentials body below holds
    // strings only.
    const QByteArray body = QByteArrayLiteral(
        "{\"device_code\":\"3551ad6f3d08bb6d864ec9a9dd6f98cb8ee7b4d77610415645f1968277f760e1\",\"user_code\":\"SBHZ-CVBC\","
        "\"verification_url\":\"https://brellow.gridwell.net/device\",\"verification_uri_complete\":"
        "\"https://brellow.gridwell.net/device?user_code=SBHZ-CVBC\",\"expires_at\":\"2026-12-16T07:59:29.310Z\",\"interval\":5}");
    for (auto _ : state)
        benchmark::DoNotOptimize(SignInStart::decode(body));
}
BENCHMARK(decodeSignInStart);

void decodeCredentials(benchmark::State &state)
{
    const QByteArray body = QByteArrayLiteral(
        "{\"device_id\":\"dev-1a2b3c\",\"coordinator_url\":\"https://coord.example\",\"auth_key\":\"authkey-0123456789abcdef\","
        "\"device_token\":\"0123456789abcdef0123456789abcdef\",\"panel_url\":\"https://brellow.gridwell.net\"}");
    for (auto _ : state)
        benchmark::DoNotOptimize(DeviceCredentials::decode(body));
}
BENCHMARK(decodeCredentials);

void buildProblem(benchmark::State &state)
{
    // The 400 is passed beside the body because the JSON does not carry it.
    const QByteArray body = QByteArrayLiteral(
        "{\"code\":\"authorization_pending\",\"title\":\"Waiting\",\"detail\":\"The sign-in has not been approved yet.\"}");
    for (auto _ : state)
        benchmark::DoNotOptimize(PanelProblem::from(body, 400));
}
BENCHMARK(buildProblem);

void cutDeviceName(benchmark::State &state)
{
    // Three emoji held together by zero-width joiners form one grapheme of 8 UTF-16 units. With
    // the space that is 9 units and 2 graphemes, so 40 repeats give 360 units but only 80
    // graphemes, and the cut has to find cluster boundaries rather than count units.
    const QString name = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467 ").repeated(40);
    for (auto _ : state)
        benchmark::DoNotOptimize(DeviceInfo::firstGraphemes(name, DeviceInfo::maxNameLength));
}
BENCHMARK(cutDeviceName);

} // namespace

// The generated main creates no Qt application object, so whatever is measured here has to work
// without one.
BENCHMARK_MAIN();
