// The sign-in window under X11: a private Xvfb server (no window manager), the xcb platform, and
// the window's properties read back from the server as a window manager would read them.

#include "ModelRig.h"

#include "ui/SignInWindow.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickView>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// Reads window properties over a connection of its own.
class XProbe
{
public:
    XProbe()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
    }
    ~XProbe() { xcb_disconnect(m_connection); }

    bool ok() const { return xcb_connection_has_error(m_connection) == 0; }

    xcb_atom_t atom(const char *name) const
    {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    QList<uint32_t> values(WId window, const char *property) const
    {
        QList<uint32_t> list;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, xcb_window_t(window), atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        if (reply && reply->format == 32) {
            const auto *data = static_cast<const uint32_t *>(xcb_get_property_value(reply));
            for (uint32_t i = 0; i < reply->value_len; ++i)
                list << data[i];
        }
        std::free(reply);
        return list;
    }

    QByteArray text(WId window, const char *property) const
    {
        QByteArray bytes;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, xcb_window_t(window), atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        if (reply && reply->format == 8)
            bytes = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        std::free(reply);
        return bytes;
    }

private:
    xcb_connection_t *m_connection;
};

constexpr uint32_t motifFunctionMinimize = 1u << 3;
constexpr uint32_t motifFunctionMaximize = 1u << 4;
constexpr uint32_t motifFunctionClose = 1u << 5;

} // namespace

class SignInWindowX11Test : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        const QString problem = KeyringTools::keyringProblem();
        if (!problem.isEmpty())
            QFAIL(qPrintable(QStringLiteral("no keyring: ") + problem));
    }

    // Shown for a link: above other windows, on every workspace, not focused, in the corner,
    // a close button only; shown after a failure: focused.
    void windowHintsReachTheWindowSystem()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        QVERIFY(rig.panel.forceAnswer(QStringLiteral("start"), 503));
        AppModel &model = rig.makeModel();
        SignInWindow signInWindow(model);
        model.setSignInWindow(&signInWindow);
        XProbe probe;
        QVERIFY(probe.ok());

        model.openLink(QUrl(QStringLiteral("brellow://sign-in")));
        QQuickWindow *window = signInWindow.window();
        QVERIFY(window && window->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const WId id = window->winId();

        const QList<uint32_t> states = probe.values(id, "_NET_WM_STATE");
        QVERIFY(states.contains(probe.atom("_NET_WM_STATE_STICKY")));
        QVERIFY(states.contains(probe.atom("_NET_WM_STATE_ABOVE")));
        QCOMPARE(probe.values(id, "_NET_WM_DESKTOP"), QList<uint32_t>{0xFFFFFFFF});
        QCOMPARE(probe.values(id, "_NET_WM_USER_TIME"), QList<uint32_t>{0});
        QCOMPARE(probe.text(id, "_NET_WM_NAME"), QByteArray("Sign in to Brellow"));
        const QList<uint32_t> motif = probe.values(id, "_MOTIF_WM_HINTS");
        QVERIFY(motif.size() >= 2);
        QVERIFY(motif.at(1) & motifFunctionClose);
        QVERIFY(!(motif.at(1) & (motifFunctionMinimize | motifFunctionMaximize)));
        QCOMPARE(window->position(), SignInWindow::origin(QGuiApplication::primaryScreen()->availableGeometry(), window->size()));
        QVERIFY(QGuiApplication::focusWindow() != window);

        // "Continue" fails at the Panel: the failure is shown activating.
        model.startSignIn(std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::failed); }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == window; }, 5000));

        // Hidden and shown again, the window is again on every workspace.
        model.cancelSignIn();
        QVERIFY(!window->isVisible());
        model.openLink(QUrl(QStringLiteral("brellow://sign-in")));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(probe.values(window->winId(), "_NET_WM_STATE").contains(probe.atom("_NET_WM_STATE_STICKY")));
        QCOMPARE(probe.values(window->winId(), "_NET_WM_DESKTOP"), QList<uint32_t>{0xFFFFFFFF});
        model.setSignInWindow(nullptr);
    }
};

// Starts a private X server for this test and ends it afterwards.
int main(int argc, char *argv[])
{
    // Qt's xcb platform reads the keymap through libxkbcommon-x11, which strndup()s names the X
    // server sends without a terminator: bounded and valid, but AddressSanitizer's strict string
    // checks read on to a terminator and stop the test. This one test runs again without them.
    const QByteArray asan = qgetenv("ASAN_OPTIONS");
    if (asan.contains("strict_string_checks=1")) {
        QByteArray relaxed = asan;
        relaxed.replace("strict_string_checks=1", "strict_string_checks=0");
        qputenv("ASAN_OPTIONS", relaxed);
        execv("/proc/self/exe", argv);
        std::perror("execv");
        return 1;
    }
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        std::fprintf(stderr, "Xvfb is missing: install the xvfb package\n");
        return 1;
    }
    QProcess server;
    // The server ends with this process, also when a sanitizer stops it.
    server.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QString display;
    for (int number = 140 + int(QCoreApplication::applicationPid() % 50); number < 240 && display.isEmpty(); ++number) {
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            continue;
        server.start(xvfb, {QStringLiteral(":%1").arg(number), QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("1280x800x24")});
        if (!server.waitForStarted(5000))
            continue;
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        for (int i = 0; i < 100 && server.state() == QProcess::Running && !QFile::exists(socket); ++i)
            QThread::msleep(50);
        if (server.state() == QProcess::Running && QFile::exists(socket))
            display = QStringLiteral(":%1").arg(number);
        else
            server.waitForFinished(2000);
    }
    if (display.isEmpty()) {
        std::fprintf(stderr, "no X server could be started\n");
        return 1;
    }
    qputenv("DISPLAY", display.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The hints need no GPU: draw in software, and load no GL driver (whose libraries are
    // unloaded again before the leak check can name them).
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    qputenv("QT_QUICK_BACKEND", "software");
    int status = 0;
    {
        QGuiApplication app(argc, argv);
        SignInWindowX11Test test;
        status = QTest::qExec(&test, argc, argv);
    }
    server.terminate();
    if (!server.waitForFinished(5000))
        server.kill();
    return status;
}

#include "tst_sign_in_window_x11.moc"
