#include "PrivateXServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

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
    for (int number = 240 + int(getpid() % 200); number < 480 && m_display.isEmpty(); ++number) {
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            continue;
        m_server.start(xvfb, {QStringLiteral(":%1").arg(number), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                              QStringLiteral("-screen"), QStringLiteral("0"), size});
        if (!m_server.waitForStarted(5000))
            continue;
        // Ready once its socket accepts a connection (the file appears before that).
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        const auto accepts = [&socket] {
            QLocalSocket probe;
            probe.connectToServer(socket);
            return probe.waitForConnected(200);
        };
        bool ready = false;
        for (int i = 0; i < 100 && m_server.state() == QProcess::Running && !(ready = accepts()); ++i)
            QThread::msleep(50);
        if (m_server.state() == QProcess::Running && ready)
            m_display = QStringLiteral(":%1").arg(number);
        else
            m_server.waitForFinished(2000);
    }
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
