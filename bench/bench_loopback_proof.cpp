// How long the loopback proof takes to hand out its nonce: from a complete, correct GET being
// written to 127.0.0.1 until the whole 200 answer has been read back (so two loopback hops
// are included), with nothing else connected and with 500 idle connections held open.
// Each iteration uses a fresh proof, since a proof serves one nonce.
#include "proof/LoopbackProof.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString origin = QStringLiteral("https://panel.example.test");

// A blocking connection to 127.0.0.1:port; -1 on failure. Closing it resets the connection,
// so thousands of iterations leave no TIME_WAIT sockets behind to use up local ports.
int connectTo(qint64 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the answer's head and its Content-Length bytes of body are in.
QByteArray readAnswer(int fd)
{
    QByteArray answer;
    char buffer[4096];
    for (;;) {
        const qsizetype headEnd = answer.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            const qsizetype at = answer.indexOf("Content-Length: ");
            if (at >= 0 && at < headEnd) {
                const qsizetype length = answer.mid(at + 16, answer.indexOf("\r\n", at) - at - 16).toLongLong();
                if (answer.size() >= headEnd + 4 + length)
                    return answer;
            }
        }
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return answer;
        answer.append(buffer, got);
    }
}

void nonceAnswer(benchmark::State &state)
{
    const int idleConnections = int(state.range(0));
    const bool settled = state.range(1) != 0;
    std::vector<double> times;
    for (auto _ : state) {
        auto proof = QCoro::waitFor(LoopbackProof::start({origin}, 600s));
        std::vector<int> idle;
        idle.reserve(idleConnections);
        for (int i = 0; i < idleConnections; ++i)
            idle.push_back(connectTo(proof->port()));
        const int fd = connectTo(proof->port());
        if (fd < 0 || std::count(idle.begin(), idle.end(), -1) > 0) {
            state.SkipWithError("could not connect");
            break;
        }
        // Settled: the listener has taken every idle connection in before the request comes. It
        // accepts in order, so once a later connection is answered, all earlier ones are in.
        if (settled && idleConnections > 0) {
            const int probe = connectTo(proof->port());
            const QByteArray stray = "GET / HTTP/1.1\r\n\r\n";
            if (probe < 0 || ::write(probe, stray.constData(), size_t(stray.size())) != stray.size()
                || !readAnswer(probe).startsWith("HTTP/1.1 404 Not Found\r\n")) {
                state.SkipWithError("the probe was not answered");
                break;
            }
            ::close(probe);
        }
        const QByteArray request = "GET /brellow/sign-in-proof HTTP/1.1\r\nHost: 127.0.0.1:"
            + QByteArray::number(proof->port()) + "\r\nOrigin: " + origin.toUtf8() + "\r\n\r\n";

        const auto begin = std::chrono::steady_clock::now();
        const bool sent = ::write(fd, request.constData(), size_t(request.size())) == request.size();
        const QByteArray answer = readAnswer(fd);
        const auto end = std::chrono::steady_clock::now();

        ::close(fd);
        for (int socket : idle)
            ::close(socket);
        if (!sent || !answer.startsWith("HTTP/1.1 200 OK\r\n") || !answer.endsWith(proof->nonce().toLatin1() + "\"}")) {
            state.SkipWithError("no nonce in the answer");
            break;
        }
        const double seconds = std::chrono::duration<double>(end - begin).count();
        times.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    // The mean is at the mercy of a few late thread wake-ups; the quantiles show the typical case.
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        auto quantile = [&](double q) { return times[std::min(times.size() - 1, size_t(q * double(times.size())))] * 1e6; };
        state.counters["p50_us"] = quantile(0.5);
        state.counters["p90_us"] = quantile(0.9);
        state.counters["p99_us"] = quantile(0.99);
    }
}

} // namespace

BENCHMARK(nonceAnswer)
    ->ArgNames({"idle", "settled"})
    ->Args({0, 1})
    ->Args({500, 1})  // 500 idle connections held open
    ->Args({500, 0})  // the request right behind a burst of 500 new connections
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // Both ends of every idle connection live in this process.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
