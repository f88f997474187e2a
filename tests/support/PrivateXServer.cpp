#include "PrivateXServer.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

PrivateXServer::~PrivateXServer()
{
    stop();
}

void PrivateXServer::relaxStringChecks(char *argv[])
{
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    if (!asan.contains("strict_string_checks=1"))
        return;
    QByteArray relaxed = asan;
    relaxed.replace("strict_string_checks=1", "strict_string_checks=0");
    qputenv("ASAN_OPTIONS", relaxed);
    execv("/proc/self/exe", argv);
    std::perror("execv");
}

bool PrivateXServer::start(const QString &size)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        std::fprintf(stderr, "Xvfb is missing: install the xvfb package\n");
        return false;
    }
    // The server ends with this process, also when a sanitizer stops it.
    m_server.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server picks a free display number itself and writes it to its standard output once it
    // accepts connections: tests that start servers at the same time never share one (a server
    // that lost the race for a number would exit, and its test would talk to the other's).
    // Without -noreset the server starts over whenever its last client leaves, and a client that
    // connects meanwhile (a probe has just disconnected, the tray host starts) is refused.
    m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                          QStringLiteral("-screen"), QStringLiteral("0"), size});
    if (!m_server.waitForStarted(5000))
        return false;
    QByteArray line;
    for (int i = 0; i < 100 && m_server.state() == QProcess::Running && !line.contains('\n'); ++i) {
        m_server.waitForReadyRead(100);
        line += m_server.readAllStandardOutput();
    }
    bool ok = false;
    const int number = line.trimmed().toInt(&ok);
    if (ok && m_server.state() == QProcess::Running)
        m_display = QStringLiteral(":%1").arg(number);
    if (m_display.isEmpty())
        std::fprintf(stderr, "no X server could be started\n");
    return !m_display.isEmpty();
}

void PrivateXServer::stop()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(2000);
    }
}

void PrivateXServer::exportEnvironment() const
{
    qputenv("DISPLAY", m_display.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // No GPU: draw in software and load no GL driver (whose libraries are unloaded again before
    // the leak check can name them).
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    qputenv("QT_QUICK_BACKEND", "software");
}
