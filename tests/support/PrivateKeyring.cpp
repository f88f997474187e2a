#include "PrivateKeyring.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTest>
#include <QUuid>

namespace {

constexpr int waitMs = 15000;

bool secretsOnBus()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
}

} // namespace

QByteArray privateBusConfig(const QString &socketPath)
{
    static const char config[] =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:path=%1</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "</busconfig>\n";
    return QString::fromLatin1(config).arg(socketPath).toUtf8();
}

PrivateKeyring::PrivateKeyring()
    : m_password(QUuid::createUuid().toByteArray(QUuid::WithoutBraces))
{
    // Not on the test's own output, which the test runner reads.
    m_daemon.setStandardOutputFile(QProcess::nullDevice());
    m_daemon.setStandardErrorFile(QProcess::nullDevice());
}

PrivateKeyring::~PrivateKeyring()
{
    stopDaemon();
}

QProcessEnvironment PrivateKeyring::daemonEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    env.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("runtime")));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

QString PrivateKeyring::start()
{
    if (!m_root.isValid())
        return QStringLiteral("no temporary directory");
    for (const char *dir : {"home", "data", "runtime"})
        QDir(m_root.path()).mkpath(QString::fromLatin1(dir));
    QFile::setPermissions(m_root.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QString socket = m_root.filePath(QStringLiteral("bus"));
    const QString config = m_root.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write the bus configuration");
    file.write(privateBusConfig(socket));
    file.close();
    // The bus must outlive this process: D-Bus ends a process whose session bus goes away. A
    // watcher stops it once the test has exited.
    const QString script = QStringLiteral("dbus-daemon --nofork --config-file=\"$1\" & d=$!; "
                                          "while kill -0 \"$2\" 2>/dev/null; do sleep 0.2; done; kill \"$d\"");
    QProcess bus;
    bus.setProgram(QStringLiteral("sh"));
    bus.setArguments({QStringLiteral("-c"), script, QStringLiteral("sh"), config, QString::number(QCoreApplication::applicationPid())});
    bus.setStandardOutputFile(QProcess::nullDevice());
    bus.setStandardErrorFile(QProcess::nullDevice());
    if (!bus.startDetached())
        return QStringLiteral("dbus-daemon did not start");
    // The socket file appears when the daemon binds it, a moment before it listens: wait until it
    // takes a connection, since the process's session bus connects only once.
    const auto listening = [&socket] {
        QLocalSocket probe;
        probe.connectToServer(socket);
        const bool connected = probe.waitForConnected(200);
        probe.abort();
        return connected;
    };
    if (!QTest::qWaitFor([&] { return QFile::exists(socket) && listening(); }, waitMs))
        return QStringLiteral("the private bus did not come up");
    m_busAddress = QStringLiteral("unix:path=") + socket;
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
    if (!QDBusConnection::sessionBus().isConnected())
        return QStringLiteral("cannot connect to the private bus");
    if (!startDaemon())
        return QStringLiteral("gnome-keyring-daemon did not take its name on the private bus");
    return {};
}

bool PrivateKeyring::startDaemon()
{
    m_daemon.setProcessEnvironment(daemonEnvironment());
    m_daemon.start(QStringLiteral("gnome-keyring-daemon"),
                   {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!m_daemon.waitForStarted(waitMs))
        return false;
    // The password unlocks the default collection (creating it on the first start).
    m_daemon.write(m_password);
    m_daemon.closeWriteChannel();
    return QTest::qWaitFor(secretsOnBus, waitMs);
}

bool PrivateKeyring::stopDaemon()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return true;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(waitMs)) {
        m_daemon.kill();
        m_daemon.waitForFinished(waitMs);
    }
    if (m_busAddress.isEmpty())
        return true;
    return QTest::qWaitFor([] { return !secretsOnBus(); }, waitMs);
}
