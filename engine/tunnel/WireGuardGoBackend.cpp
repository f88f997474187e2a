/*
 * Runs wireguard-go as a child process and steers it through its UAPI socket. up() replaces any
 * earlier child, waits until the socket answers, then sends the key and port; after that
 * setPeers() sends just the differences from m_peers, and peerStats() parses a fresh dump.
 * m_process marks the current child: down() and the exit handler clear it, and the waiting loop in
 * up() compares against it to notice that its child is gone. m_name outlives the child, so that
 * down() can still delete a leftover interface.
 */
#include "WireGuardGoBackend.h"

#include "Rtnetlink.h"
#include "UapiConnection.h"
#include "WireGuardKey.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <csignal>
#include <stdexcept>
#include <sys/prctl.h>

namespace {

// Bounds two waits in up() one after the other, process start and socket, so a failing start can
// take about 10 seconds. The "5 seconds" in the second error text is written by hand and must
// change with this value.
constexpr int startTimeoutMs = 5000;
constexpr int stopTimeoutMs = 3000;

// Suspends the awaiting coroutine without blocking the event loop, so a child's exit or a call to
// down() can come in meanwhile; the caller has to recheck its state afterwards.
QCoro::Task<void> pause(int milliseconds)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(milliseconds);
    co_await timer;
}

} // namespace

WireGuardGoBackend::WireGuardGoBackend(QString program, QObject *parent)
    : TunnelBackend(parent)
    , m_program(std::move(program))
{
}

WireGuardGoBackend::~WireGuardGoBackend()
{
    down();
}

qint64 WireGuardGoBackend::processId() const
{
    return m_process && m_process->state() != QProcess::NotRunning ? m_process->processId() : 0;
}

bool WireGuardGoBackend::isUp() const
{
    // Tells that a child runs, not that its device is configured: this is already true while up()
    // waits for the socket.
    return processId() != 0;
}

QCoro::Task<void> WireGuardGoBackend::up(QString name, QByteArray privateKey, quint16 listenPort)
{
    // Must run before m_name changes, because it deletes the link under the old name.
    down();
    m_name = name;
    m_peers.clear();
    auto *process = new QProcess(this);
    m_process = process;
    process->setProgram(m_program);
    process->setArguments({QStringLiteral("-f"), name});
    // Its own log stays quiet (errors only) and goes nowhere: the engine logs what it does.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LOG_LEVEL"), QStringLiteral("error"));
    process->setProcessEnvironment(environment);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed. The
    // kernel ties this signal to the thread that forked, so that thread's end also stops the
    // child.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QPointer<WireGuardGoBackend> self(this);
    connect(process, &QProcess::finished, this, [self, process](int code, QProcess::ExitStatus) {
        if (!self || self->m_process != process)
            return;
        // Reached only for the current child, so an exit caused by down() raises no died(). The
        // process is emitting this very signal, hence deleteLater() and not delete.
        self->m_process = nullptr;
        process->deleteLater();
        emit self->died(QStringLiteral("wireguard-go exited (status %1)").arg(code));
    });
    process->start();
    if (!process->waitForStarted(startTimeoutMs)) {
        const QString why = process->errorString();
        m_process = nullptr;
        process->deleteLater();
        throw std::runtime_error(QStringLiteral("cannot start wireguard-go: %1").arg(why).toStdString());
    }

    QElapsedTimer waited;
    waited.start();
    while (!UapiConnection::answers(name)) {
        // The child may have exited, or down() or another up() may have run, during the pause.
        if (!self || m_process != process)
            throw std::runtime_error("wireguard-go stopped before its device was ready");
        if (waited.elapsed() > startTimeoutMs) {
            down();
            throw std::runtime_error("wireguard-go's device did not become ready within 5 seconds");
        }
        co_await pause(25);
    }
    const QByteArray lines = "private_key=" + WireGuardKey::toHex(privateKey) + "\nlisten_port="
        + QByteArray::number(listenPort) + "\nreplace_peers=true\n";
    if (const auto problem = UapiConnection::set(name, lines)) {
        down();
        throw std::runtime_error(problem->toStdString());
    }
    m_listenPort = listenPort;
    // Reads back the port the device really uses, since a requested 0 lets it choose one.
    // "listen_port=" is 12 characters, so "listen_port=51820" yields 51820. If the read fails, the
    // requested port stands.
    if (const auto state = UapiConnection::get(name)) {
        for (const QByteArray &line : state->split('\n')) {
            if (line.startsWith("listen_port="))
                m_listenPort = quint16(line.mid(12).toUInt());
        }
    }
}

bool WireGuardGoBackend::setPeers(const QList<PeerConfig> &peers, QString *error)
{
    QByteArray lines;
    QHash<QByteArray, PeerConfig> next;
    for (const PeerConfig &peer : peers)
        next.insert(peer.publicKey, peer);
    // Peers the device holds but the new list lacks are removed by name; replacing the whole set
    // would end the sessions of unchanged peers too.
    for (auto it = m_peers.cbegin(); it != m_peers.cend(); ++it) {
        if (!next.contains(it.key()))
            lines += "public_key=" + WireGuardKey::toHex(it.key()) + "\nremove=true\n";
    }
    for (const PeerConfig &peer : peers) {
        const auto held = m_peers.constFind(peer.publicKey);
        if (held != m_peers.cend() && held->allowedIP == peer.allowedIP && held->endpoint == peer.endpoint
            && held->keepaliveSeconds == peer.keepaliveSeconds)
            continue; // unchanged: left alone, its session with it
        lines += "public_key=" + WireGuardKey::toHex(peer.publicKey) + "\nreplace_allowed_ips=true\nallowed_ip="
            + peer.allowedIP.toLatin1() + "\n";
        if (!peer.endpoint.isEmpty())
            lines += "endpoint=" + peer.endpoint.toLatin1() + "\n";
        // Sent even when 0, which turns keepalive off, so that a change from 25 to 0 reaches the
        // device.
        lines += "persistent_keepalive_interval=" + QByteArray::number(peer.keepaliveSeconds) + "\n";
    }
    if (lines.isEmpty())
        return true;
    if (const auto problem = UapiConnection::set(m_name, lines)) {
        *error = *problem;
        // m_peers stays as it was, so the next call works out the same differences and sends them
        // again.
        return false;
    }
    m_peers = next;
    return true;
}

QHash<QByteArray, PeerStats> WireGuardGoBackend::peerStats()
{
    QHash<QByteArray, PeerStats> stats;
    const auto state = isUp() ? UapiConnection::get(m_name) : std::nullopt;
    if (!state)
        return stats;
    QByteArray current;
    // A peer's lines follow its public_key line, so `current` says whose counters these are;
    // device lines before the first peer are skipped. "rx_bytes=1024" splits at index 8 into
    // "rx_bytes" and "1024".
    for (const QByteArray &line : state->split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals);
        const QByteArray value = line.mid(equals + 1);
        if (key == "public_key") {
            current = QByteArray::fromHex(value);
            stats.insert(current, {});
        } else if (!current.isEmpty() && key == "last_handshake_time_sec") {
            stats[current].lastHandshakeSeconds = value.toLongLong();
        } else if (!current.isEmpty() && key == "rx_bytes") {
            stats[current].rxBytes = value.toLongLong();
        } else if (!current.isEmpty() && key == "tx_bytes") {
            stats[current].txBytes = value.toLongLong();
        }
    }
    return stats;
}

void WireGuardGoBackend::down()
{
    m_peers.clear();
    if (QProcess *process = std::exchange(m_process, nullptr)) {
        // Keeps the exit handler from running while waitForFinished() below collects the child.
        // The two waits can block the caller for about 6 seconds in all.
        process->disconnect(this);
        process->terminate();
        if (!process->waitForFinished(stopTimeoutMs)) {
            process->kill();
            process->waitForFinished(stopTimeoutMs);
        }
        delete process;
    }
    // wireguard-go removes its interface as it exits; one left by a killed child goes here.
    if (!m_name.isEmpty())
        Rtnetlink::deleteLink(m_name);
}
