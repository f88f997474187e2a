// The application as a person uses it from the tray, on a real X server: a private Xvfb with a
// system tray (trayer, XEmbed: the private session bus has no StatusNotifierItem watcher), the
// real brellow with panel-sim and engine-sim, and real X input (xdotool). What the panel and its
// alert show, and where, is read from the application's test probe; the clipboard is read back
// over X (xclip). Every wait is bounded.
#include "EngineSim.h"
#include "PanelSim.h"
#include "PrivateXServer.h"
#include "StandInTrayWatcher.h"

#include "KeyringTools.h"
#include "secrets/KeychainItems.h"

#include "BuildSettings.h"
#include "desktop/StatusWatch.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <xcb/xcb.h>

namespace {

QString serviceName()
{
    return QString::fromLatin1(BuildSettings::bundleIdentifier);
}

QString objectPath()
{
    return QStringLiteral("/app/brellow/Brellow");
}

QRect rectOf(const QJsonValue &value)
{
    const QJsonArray array = value.toArray();
    if (array.size() != 4)
        return {};
    return QRect(array.at(0).toInt(), array.at(1).toInt(), array.at(2).toInt(), array.at(3).toInt());
}

// Whether a client owns the system tray selection of screen 0 on `display`.
bool trayOwned(const QString &display)
{
    xcb_connection_t *connection = xcb_connect(display.toLatin1().constData(), nullptr);
    bool owned = false;
    if (xcb_connection_has_error(connection) == 0) {
        const char *name = "_NET_SYSTEM_TRAY_S0";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
        if (atom) {
            xcb_get_selection_owner_reply_t *owner =
                xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_NONE;
            std::free(owner);
        }
        std::free(atom);
    }
    xcb_disconnect(connection);
    return owned;
}

} // namespace

class TrayClickThroughTest : public QObject
{
    Q_OBJECT

public:
    explicit TrayClickThroughTest(QString display)
        : m_display(std::move(display))
    {
    }

private:
    QString m_display;
    QTemporaryDir m_home;

    QString serverState() const
    {
        xcb_connection_t *connection = xcb_connect(m_display.toLatin1().constData(), nullptr);
        const int error = xcb_connection_has_error(connection);
        xcb_disconnect(connection);
        return error ? QStringLiteral("refuses connections (%1)").arg(error) : QStringLiteral("accepts connections");
    }

    // The environment of X clients of this test's server.
    QProcessEnvironment xEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        return env;
    }

    // Runs an X tool to its end (at most 10 s); its standard output, or nothing when it failed.
    std::optional<QByteArray> runTool(const QString &program, const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(xEnvironment());
        process.start(program, arguments);
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(2000);
            return std::nullopt;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return process.readAllStandardOutput();
    }

    bool click(const QRect &rect) const
    {
        const QPoint centre = rect.center();
        // A move that waits for the pointer to arrive waits for ever when it is there already:
        // it comes from a few pixels away.
        return runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(centre.x() + 3), QString::number(centre.y() + 3),
                                                   QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(centre.x()),
                                                   QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")})
            .has_value();
    }

    bool key(const QString &keys) const
    {
        return runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}).has_value();
    }

    QString clipboard() const
    {
        return QString::fromUtf8(
            runTool(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")}).value_or(QByteArray()));
    }

    // What the application shows now (empty when it does not answer within 5 s).
    static QJsonObject shown()
    {
        QDBusInterface probe(serviceName(), QStringLiteral("/app/brellow/Brellow/ShownItems"), QStringLiteral("app.brellow.Brellow.ShownItems"));
        probe.setTimeout(5000);
        const QDBusReply<QString> reply = probe.call(QStringLiteral("Read"));
        return reply.isValid() ? QJsonDocument::fromJson(reply.value().toUtf8()).object() : QJsonObject();
    }

    // What is shown, one line per item, for failure messages.
    static QString shownText()
    {
        const QJsonObject now = shown();
        QStringList lines;
        const QJsonObject panel = now.value(QStringLiteral("panel")).toObject();
        lines << QStringLiteral("focus: %1; panel shown: %2").arg(now.value(QStringLiteral("focus")).toString())
                     .arg(panel.value(QStringLiteral("shown")).toBool());
        for (const QJsonValue &value : panel.value(QStringLiteral("items")).toArray()) {
            const QJsonObject item = value.toObject();
            const QRect rect = rectOf(item.value(QStringLiteral("rect")));
            lines << QStringLiteral("  \"%1\" [%2]%3 at %4,%5 %6x%7")
                         .arg(item.value(QStringLiteral("text")).toString(), item.value(QStringLiteral("name")).toString(),
                              item.value(QStringLiteral("enabled")).toBool() ? QString() : QStringLiteral(" disabled"))
                         .arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
        }
        if (now.value(QStringLiteral("alert")).isObject())
            lines << QStringLiteral("alert: ") + QString::fromUtf8(QJsonDocument(now.value(QStringLiteral("alert")).toObject()).toJson(QJsonDocument::Compact));
        return lines.join(QLatin1Char('\n'));
    }

    static bool panelShown() { return shown().value(QStringLiteral("panel")).toObject().value(QStringLiteral("shown")).toBool(); }

    // The shown panel item whose text (or accessible name) is `text`: the last one in the tree,
    // the innermost.
    static std::optional<QJsonObject> panelItem(const QString &text, bool byName = false)
    {
        std::optional<QJsonObject> found;
        const QJsonObject panel = shown().value(QStringLiteral("panel")).toObject();
        if (!panel.value(QStringLiteral("shown")).toBool())
            return std::nullopt;
        for (const QJsonValue &value : panel.value(QStringLiteral("items")).toArray()) {
            const QJsonObject item = value.toObject();
            const QString shownValue = item.value(byName ? QStringLiteral("name") : QStringLiteral("text")).toString();
            if (byName ? shownValue.startsWith(text) : shownValue == text)
                found = item;
        }
        return found;
    }

    static bool panelShows(const QString &text) { return panelItem(text).has_value(); }

    // Waits until the panel shows `text` enabled and in the same place on two reads in a row
    // (the panel's content settles: rows appear, the window grows), then clicks it.
    bool clickPanelItem(const QString &text, bool byName = false) const
    {
        std::optional<QJsonObject> item;
        QRect previous;
        if (!QTest::qWaitFor([&] {
                item = panelItem(text, byName);
                if (!item || !item->value(QStringLiteral("enabled")).toBool())
                    return false;
                const QRect rect = rectOf(item->value(QStringLiteral("rect")));
                const bool settled = rect == previous;
                previous = rect;
                if (!settled)
                    QTest::qWait(100);
                return settled;
            }, 15000)) {
            qWarning("not clickable: %s", item ? qPrintable(QString::fromUtf8(QJsonDocument(*item).toJson(QJsonDocument::Compact))) : "absent");
            return false;
        }
        return click(previous);
    }

    // Right-clicks the shown panel item whose accessible name starts with `name`.
    bool rightClickPanelItem(const QString &name) const
    {
        std::optional<QJsonObject> item;
        if (!QTest::qWaitFor([&] { return (item = panelItem(name, true)).has_value(); }, 15000))
            return false;
        const QPoint centre = rectOf(item->value(QStringLiteral("rect"))).center();
        return runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(centre.x()),
                                                   QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("3")})
            .has_value();
    }

    // Alt+F4 as a window manager does it: WM_DELETE_WINDOW to the window, sent again each
    // second while the window stays up (a message sent while the application's X connection is
    // busy is now and then not acted on), for at most 10 s; true once the panel is hidden.
    bool closeLikeTheWindowManager(const QString &windowId) const
    {
        return QTest::qWaitFor([&] {
            if (!panelShown())
                return true;
            sendDeleteWindow(windowId);
            return QTest::qWaitFor([] { return !panelShown(); }, 1000);
        }, 10000);
    }

    bool sendDeleteWindow(const QString &windowId) const
    {
        xcb_connection_t *connection = xcb_connect(m_display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(connection) != 0) {
            xcb_disconnect(connection);
            return false;
        }
        const auto atom = [connection](const char *name) {
            xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
            const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(reply);
            return value;
        };
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xcb_window_t(windowId.toULongLong());
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        const bool sent = xcb_flush(connection) > 0;
        xcb_disconnect(connection);
        return sent;
    }

    // Another client's window that takes the keyboard focus, as a click on the tray host's
    // panel does; it goes with the object.
    struct OtherClient
    {
        xcb_connection_t *connection = nullptr;
        explicit OtherClient(const QString &display)
            : connection(xcb_connect(display.toLatin1().constData(), nullptr))
        {
        }
        ~OtherClient() { xcb_disconnect(connection); }
        bool takeFocus()
        {
            if (xcb_connection_has_error(connection) != 0)
                return false;
            xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
            const xcb_window_t window = xcb_generate_id(connection);
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 40, 500, 200, 100, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
            xcb_map_window(connection, window);
            xcb_flush(connection);
            QTest::qWait(200); // mapped
            xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
            return xcb_flush(connection) > 0;
        }
    };

    // The environment the application runs with: this X server, a browser that records what it
    // is asked to open (in `bin`), panel-sim, engine-sim, throw-away folders.
    QProcessEnvironment appEnvironment(const PanelSim &panel, const EngineSim &engine, const QTemporaryDir &bin) const
    {
        QProcessEnvironment env = xEnvironment();
        env.insert(QStringLiteral("PATH"), bin.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("BROWSER"), bin.filePath(QStringLiteral("xdg-open")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), m_home.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("BRELLOW_ENGINE_PATH"), EngineSim::executable());
        env.insert(QStringLiteral("BRELLOW_ENGINE_SOCKET"), engine.socketPath());
        env.insert(QStringLiteral("BRELLOW_ENGINE_SIM_STATE"), engine.stateDir());
        env.insert(QStringLiteral("BRELLOW_UPDATE_FEED_URL"), QStringLiteral("http://127.0.0.1:9/feed.json"));
        env.insert(QStringLiteral("BRELLOW_PANEL_URL"), panel.baseURL().toString());
        env.insert(QStringLiteral("BRELLOW_EXTRA_PANELS"), panel.baseURL().toString());
        // libxkbcommon-x11 under the xcb platform trips the sanitizer's strict string checks.
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")).replace(QStringLiteral("strict_string_checks=1"), QStringLiteral("strict_string_checks=0")));
        return env;
    }

    static bool writeRecordingBrowser(const QTemporaryDir &bin)
    {
        QFile browser(bin.filePath(QStringLiteral("xdg-open")));
        if (!browser.open(QIODevice::WriteOnly))
            return false;
        browser.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(bin.filePath(QStringLiteral("opened.txt"))).toUtf8());
        browser.close();
        return browser.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The status requests the engine has received so far.
    static int statusRequests(const EngineSim &engine)
    {
        int count = 0;
        for (const QJsonValue &value : engine.received().value(QStringLiteral("messages")).toArray())
            count += value.toObject().value(QStringLiteral("cmd")).toString() == u"status";
        return count;
    }

    static QVariant property(const QString &name)
    {
        QDBusInterface properties(serviceName(), objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"));
        properties.setTimeout(5000);
        const QDBusReply<QDBusVariant> reply = properties.call(QStringLiteral("Get"), QStringLiteral("app.brellow.Brellow.State"), name);
        return reply.isValid() ? reply.value().variant() : QVariant();
    }

    // The Accounts on the bus: each one's id and title, in order.
    static QList<std::pair<QString, QString>> accounts()
    {
        // av of a{sv}: the variants come as D-Bus arguments until read as the types they hold.
        const auto plain = [](QVariant value) {
            if (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
                value = value.value<QDBusVariant>().variant();
            return value;
        };
        QVariantList entries;
        const QVariant value = plain(property(QStringLiteral("Accounts")));
        if (value.metaType() == QMetaType::fromType<QDBusArgument>())
            value.value<QDBusArgument>() >> entries;
        else
            entries = value.toList();
        QList<std::pair<QString, QString>> list;
        for (const QVariant &entry : entries) {
            const QVariant inner = plain(entry);
            QVariantMap map;
            if (inner.metaType() == QMetaType::fromType<QDBusArgument>())
                inner.value<QDBusArgument>() >> map;
            else
                map = inner.toMap();
            list << std::pair{plain(map.value(QStringLiteral("id"))).toString(), plain(map.value(QStringLiteral("title"))).toString()};
        }
        return list;
    }

    // Signs in from where the panel's button was clicked: waits for the code, approves it at
    // panel-sim and waits until the model is connected with `count` Accounts.
    static bool approveSignIn(PanelSim &panel, int count)
    {
        QString code;
        if (!QTest::qWaitFor([&] {
                code = property(QStringLiteral("UserCode")).toString();
                return !code.isEmpty();
            }, 15000))
            return false;
        if (!panel.approve(code))
            return false;
        return QTest::qWaitFor([&] {
            return property(QStringLiteral("SignIn")).toString() == u"idle" && accounts().size() == count && property(QStringLiteral("Connected")).toBool();
        }, 30000);
    }

private slots:
    void initTestCase()
    {
        for (const char *tool : {"trayer", "xdotool", "xclip"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QFAIL(qPrintable(QStringLiteral("%1 is missing: run scripts/setup").arg(QString::fromLatin1(tool))));
        }
        QVERIFY(m_home.isValid());
    }

    void signInConnectCopySwitchSignOutAndQuit()
    {
        // The tray: trayer at the top left (the sign-in window appears at the top right). Now and
        // then GTK cannot open a display that has just started; trayer then ends and is started again.
        QProcess trayer;
        trayer.setProcessEnvironment(xEnvironment());
        trayer.setProcessChannelMode(QProcess::MergedChannels);
        const auto stopTrayer = qScopeGuard([&] {
            trayer.terminate();
            if (!trayer.waitForFinished(5000))
                trayer.kill();
        });
        for (int attempt = 0; attempt < 5 && !trayOwned(m_display); ++attempt) {
            trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("left"),
                                                    QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                                                    QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true")});
            QVERIFY(trayer.waitForStarted(5000));
            QTest::qWaitFor([&] { return trayOwned(m_display) || trayer.state() == QProcess::NotRunning; }, 10000);
            if (trayer.state() == QProcess::NotRunning)
                QTest::qWait(300);
        }
        QVERIFY2(trayOwned(m_display), qPrintable(QStringLiteral("trayer did not take the system tray on %1 (server %2): %3")
                                                      .arg(m_display, serverState(), QString::fromLocal8Bit(trayer.readAll()))));

        PanelSim panel;
        QVERIFY2(panel.start(), qPrintable(panel.errorString()));
        QVERIFY(panel.configure(1, 600));
        EngineSim engine;
        QVERIFY(engine.isValid());

        // A browser that only records the pages the application opens.
        QTemporaryDir bin;
        QVERIFY(writeRecordingBrowser(bin));
        const QProcessEnvironment env = appEnvironment(panel, engine, bin);

        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(QStringLiteral(BRELLOW_BINARY_DIR "/LarkspanApp/brellow"), {});
        const auto stopApp = qScopeGuard([&] {
            if (app.state() != QProcess::NotRunning) {
                app.terminate();
                if (!app.waitForFinished(10000))
                    app.kill();
                app.waitForFinished(2000);
            }
            engine.stopAll();
            // The application's keyring items are the session's: none stays for the next test.
            KeychainItems items = KeychainItems::forApplication();
            KeyringTools::clear(items);
        });
        QVERIFY(app.waitForStarted(10000));
        QVERIFY2(QTest::qWaitFor([] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(serviceName()).value(); }, 30000),
                 "brellow did not come up on the bus");

        // The icon sits in the tray; a click opens the panel under it, signed out.
        QRect icon;
        QVERIFY2(QTest::qWaitFor([&] {
            icon = rectOf(shown().value(QStringLiteral("tray")));
            return icon.isValid() && !icon.isEmpty();
        }, 15000), qPrintable(shownText()));
        QVERIFY(icon.top() < 24);
        QVERIFY(!panelShown());
        QVERIFY(click(icon));
        QVERIFY2(QTest::qWaitFor([] { return panelShows(QStringLiteral("Sign In…")); }, 15000), qPrintable(shownText()));
        const QJsonObject opening = shown();
        const QRect panelRect = rectOf(opening.value(QStringLiteral("panel")).toObject().value(QStringLiteral("rect")));
        QCOMPARE(panelRect.width(), 320);
        QVERIFY2(panelRect.top() >= icon.bottom(), qPrintable(shownText()));
        QVERIFY(panelShows(QStringLiteral("Not signed in")));

        // "Sign In…", approved at panel-sim: the connected panel with the Network's Devices.
        QVERIFY2(clickPanelItem(QStringLiteral("Sign In…")), qPrintable(shownText()));
        QVERIFY2(approveSignIn(panel, 1), qPrintable(shownText()));
        // The title follows the Network's name once the engine reports it.
        std::pair<QString, QString> first;
        QVERIFY2(QTest::qWaitFor([&] {
            first = accounts().value(0);
            return panelShows(first.second) && panelShows(QStringLiteral("Connected")) && !property(QStringLiteral("Address")).toString().isEmpty();
        }, 20000), qPrintable(QStringLiteral("title \"%1\", address \"%2\"\n").arg(first.second, property(QStringLiteral("Address")).toString()) + shownText()));
        QVERIFY(!panelShows(QStringLiteral("Sign In…")));
        const QString address = property(QStringLiteral("Address")).toString();
        // The Network's Devices and Services.
        QVERIFY2(QTest::qWaitFor([&] {
            return panelShows(QStringLiteral("Devices")) && panelShows(QStringLiteral("build-server")) && panelShows(QStringLiteral("nas"))
                && panelShows(QStringLiteral("Services"));
        }, 20000), qPrintable(shownText()));

        // Closed by the window manager (Alt+F4): hidden, and the status requests stop with it once
        // no bus client watches (this test read the state over the bus just before: one lease).
        {
            const QString window = shown().value(QStringLiteral("panel")).toObject().value(QStringLiteral("window")).toString();
            QVERIFY2(closeLikeTheWindowManager(window), qPrintable(shownText()));
            QTest::qWait(int(StatusWatch::defaultLease.count()) + 500); // the lease, and a request already on its way
            const int requests = statusRequests(engine);
            QTest::qWait(5000);
            QCOMPARE(statusRequests(engine), requests);
            // A click on the icon opens it again, with its lists.
            QVERIFY(click(icon));
            QVERIFY2(QTest::qWaitFor([&] { return panelShows(QStringLiteral("build-server")); }, 15000), qPrintable(shownText()));
            QVERIFY(QTest::qWaitFor([&] { return statusRequests(engine) > requests; }, 10000));
        }

        // A Device's row copies its address: "Copied" on that row, the address on the clipboard.
        QVERIFY2(clickPanelItem(QStringLiteral("build-server")), qPrintable(shownText()));
        QVERIFY2(QTest::qWaitFor([&] { return clipboard() == u"100.64.0.2"; }, 10000), qPrintable(clipboard()));
        QVERIFY2(QTest::qWaitFor([] { return panelShows(QStringLiteral("Copied")); }, 5000), qPrintable(shownText()));

        // This computer's row copies its own address; the clipboard follows.
        const QString thisRow = QStringLiteral("This Computer, address %1. Copy").arg(address);
        std::optional<QJsonObject> row;
        QVERIFY2(QTest::qWaitFor([&] { return (row = panelItem(thisRow, true)).has_value(); }, 10000), qPrintable(shownText()));
        QVERIFY(click(rectOf(row->value(QStringLiteral("rect")))));
        QVERIFY2(QTest::qWaitFor([&] { return clipboard() == address; }, 10000), qPrintable(clipboard()));

        // The title read above may be the one from before the engine named the Network; the
        // status that listed the Devices has named it by now.
        first = accounts().value(0);
        // The header opens the Account list; "Add Network…" signs in a second Network.
        QVERIFY2(clickPanelItem(first.second + QStringLiteral(", "), true), qPrintable(shownText()));
        QVERIFY2(QTest::qWaitFor([] { return panelShows(QStringLiteral("Add Network…")); }, 10000), qPrintable(shownText()));
        QVERIFY2(clickPanelItem(QStringLiteral("Add Network…")), qPrintable(shownText()));
        QVERIFY2(approveSignIn(panel, 2), qPrintable(shownText()));
        std::pair<QString, QString> second = accounts().value(1);
        QVERIFY(second.first != first.first);
        QVERIFY2(QTest::qWaitFor([&] { return property(QStringLiteral("ActiveID")).toString() == second.first; }, 20000), "the new Network is not active");
        QVERIFY(panelShown());

        // A row's context menu left open as the panel hides does not come back with the panel.
        QVERIFY2(QTest::qWaitFor([&] { return panelShows(accounts().value(1).second); }, 20000), qPrintable(shownText()));
        second = accounts().value(1);
        first = accounts().value(0);
        if (!panelShows(QStringLiteral("Add Network…")))
            QVERIFY2(clickPanelItem(second.second + QStringLiteral(", "), true), qPrintable(shownText()));
        const QString menuItem = QStringLiteral("Sign Out of %1…").arg(first.second);
        QVERIFY2(rightClickPanelItem(first.second + QStringLiteral(", ")), qPrintable(shownText()));
        QVERIFY2(QTest::qWaitFor([&] { return panelShows(menuItem); }, 10000), qPrintable(shownText()));
        QVERIFY(click(icon));
        QVERIFY2(QTest::qWaitFor([] { return !panelShown(); }, 10000), qPrintable(shownText()));
        QTest::qWait(700); // two clicks on the icon this close together would be a double click
        QVERIFY(click(icon));
        QVERIFY2(QTest::qWaitFor([] { return panelShown() && shown().value(QStringLiteral("panel")).toObject().value(QStringLiteral("active")).toBool(); }, 10000),
                 qPrintable(shownText()));
        QTest::qWait(300);
        QVERIFY2(!panelShows(menuItem), qPrintable(shownText()));

        // Ctrl+1 switches back to the first Network.
        QVERIFY(key(QStringLiteral("ctrl+1")));
        QVERIFY2(QTest::qWaitFor([&] {
            return property(QStringLiteral("ActiveID")).toString() == first.first && property(QStringLiteral("Connected")).toBool()
                && property(QStringLiteral("Switching")).toString().isEmpty();
        }, 30000), qPrintable(shownText()));

        // Signing out of it through the alert.
        const QString signOutRow = QStringLiteral("Sign Out of %1…").arg(first.second);
        if (!panelShows(signOutRow))
            QVERIFY2(clickPanelItem(first.second + QStringLiteral(", "), true), qPrintable(shownText())); // the Account list, if it closed
        QVERIFY2(clickPanelItem(signOutRow), qPrintable(shownText()));
        QJsonObject alert;
        QVERIFY2(QTest::qWaitFor([&] {
            alert = shown().value(QStringLiteral("alert")).toObject();
            return !alert.isEmpty();
        }, 10000), qPrintable(shownText()));
        QCOMPARE(alert.value(QStringLiteral("text")).toString(), QStringLiteral("Sign out of %1?").arg(first.second));
        const QJsonArray buttons = alert.value(QStringLiteral("buttons")).toArray();
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons.at(0).toObject().value(QStringLiteral("text")).toString(), QStringLiteral("Sign Out"));
        QCOMPARE(buttons.at(1).toObject().value(QStringLiteral("text")).toString(), QStringLiteral("Cancel"));
        QVERIFY(click(rectOf(buttons.at(0).toObject().value(QStringLiteral("rect")))));
        QVERIFY2(QTest::qWaitFor([&] { return accounts().size() == 1 && accounts().constFirst().first == second.first; }, 30000),
                 qPrintable(shownText()));
        QVERIFY(shown().value(QStringLiteral("alert")).isNull());

        // Ctrl+Q quits: the process ends with status 0.
        QVERIFY2(QTest::qWaitFor([] { return panelShown() && shown().value(QStringLiteral("panel")).toObject().value(QStringLiteral("active")).toBool(); }, 10000),
                 qPrintable(shownText()));
        QVERIFY(key(QStringLiteral("ctrl+q")));
        QVERIFY(app.waitForFinished(20000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }

    // A StatusNotifierItem tray (the stand-in watcher, no X11 tray): the icon registers there and
    // no window opens at launch. The tray never tells where its icon is; Activate(x, y) comes
    // with the click's place and the pointer there: the panel opens beside that point at every
    // edge, and a click on the icon while the panel is open closes it for good.
    void statusNotifierTray()
    {
        StandInTrayWatcher watcher;
        QVERIFY(watcher.start());
        PanelSim panel;
        QVERIFY2(panel.start(), qPrintable(panel.errorString()));
        EngineSim engine;
        QVERIFY(engine.isValid());
        QTemporaryDir bin;
        QVERIFY(writeRecordingBrowser(bin));
        QProcess app;
        app.setProcessEnvironment(appEnvironment(panel, engine, bin));
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(QStringLiteral(BRELLOW_BINARY_DIR "/LarkspanApp/brellow"), {});
        const auto stopApp = qScopeGuard([&] {
            if (app.state() != QProcess::NotRunning) {
                app.terminate();
                if (!app.waitForFinished(10000))
                    app.kill();
                app.waitForFinished(2000);
            }
            engine.stopAll();
        });
        QVERIFY(app.waitForStarted(10000));
        QVERIFY2(QTest::qWaitFor([&] { return !watcher.registeredItems().isEmpty(); }, 30000), "no item registered with the watcher");
        QVERIFY2(QTest::qWaitFor([] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(serviceName()).value(); }, 30000),
                 "brellow did not come up on the bus");
        const QString item = watcher.registeredItems().constFirst();
        // The icon is there: no window at launch, and none a moment later.
        QTest::qWait(1500);
        QVERIFY2(!panelShown(), qPrintable(shownText()));
        QVERIFY(rectOf(shown().value(QStringLiteral("tray"))).isEmpty());

        const QRect screen(0, 0, 1280, 800);
        struct Click
        {
            const char *edge;
            QPoint at;
        };
        for (const Click &clickAt : {Click{"top", QPoint(700, 3)}, Click{"bottom", QPoint(500, 796)}, Click{"left", QPoint(3, 420)},
                                     Click{"right", QPoint(1276, 300)}}) {
            QVERIFY(runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(clickAt.at.x()),
                                                        QString::number(clickAt.at.y())}));
            QVERIFY(watcher.activate(item, clickAt.at.x(), clickAt.at.y()));
            QVERIFY2(QTest::qWaitFor([] { return panelShown(); }, 10000), clickAt.edge);
            QRect rect;
            QVERIFY(QTest::qWaitFor([&] {
                rect = rectOf(shown().value(QStringLiteral("panel")).toObject().value(QStringLiteral("rect")));
                return rect.isValid();
            }, 5000));
            const QString where = QStringLiteral("%1: click at %2,%3, panel %4,%5 %6x%7")
                                      .arg(QLatin1String(clickAt.edge)).arg(clickAt.at.x()).arg(clickAt.at.y())
                                      .arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
            QVERIFY2(screen.contains(rect), qPrintable(where));
            const QString edge = QLatin1String(clickAt.edge);
            // Beside the point, away from the edge it was clicked at, within a tray's reach.
            if (edge == u"top")
                QVERIFY2(rect.top() > clickAt.at.y() && rect.top() - clickAt.at.y() < 16 && std::abs(rect.left() - clickAt.at.x()) < 16, qPrintable(where));
            else if (edge == u"bottom")
                QVERIFY2(rect.bottom() < clickAt.at.y() && clickAt.at.y() - rect.bottom() < 16 && std::abs(rect.left() - clickAt.at.x()) < 16, qPrintable(where));
            else if (edge == u"left")
                QVERIFY2(rect.left() > clickAt.at.x() && rect.left() - clickAt.at.x() < 16 && std::abs(rect.top() - clickAt.at.y()) < 16, qPrintable(where));
            else
                QVERIFY2(rect.right() < clickAt.at.x() && clickAt.at.x() - rect.right() < 16 && std::abs(rect.top() - clickAt.at.y()) < 16, qPrintable(where));
            QVERIFY(key(QStringLiteral("Escape")));
            QVERIFY2(QTest::qWaitFor([] { return !panelShown(); }, 10000), qPrintable(where));
        }

        // Open, with the focus; the click on the icon takes the focus first (the panel hides), then
        // arrives as Activate: the panel stays closed.
        QVERIFY(runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("700"), QStringLiteral("3")}));
        QVERIFY(watcher.activate(item, 700, 3));
        QVERIFY2(QTest::qWaitFor([] { return panelShown() && shown().value(QStringLiteral("panel")).toObject().value(QStringLiteral("active")).toBool(); }, 10000),
                 qPrintable(shownText()));
        OtherClient host(m_display);
        QVERIFY(host.takeFocus());
        QVERIFY2(QTest::qWaitFor([] { return !panelShown(); }, 5000), qPrintable(shownText()));
        QVERIFY(watcher.activate(item, 700, 3));
        QTest::qWait(1500);
        QVERIFY2(!panelShown(), qPrintable(shownText()));
        // The next click opens it again.
        QVERIFY(watcher.activate(item, 700, 3));
        QVERIFY2(QTest::qWaitFor([] { return panelShown(); }, 10000), qPrintable(shownText()));
    }

    // No tray of any kind (a stock GNOME desktop): the launch opens the panel as an ordinary
    // window; closed, the desktop's activation (a second launch from the application grid)
    // brings it back.
    void withoutTrayTheLaunchOpensAWindow()
    {
        QVERIFY(!trayOwned(m_display));
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value());
        PanelSim panel;
        QVERIFY2(panel.start(), qPrintable(panel.errorString()));
        EngineSim engine;
        QVERIFY(engine.isValid());
        QTemporaryDir bin;
        QVERIFY(writeRecordingBrowser(bin));
        QProcess app;
        app.setProcessEnvironment(appEnvironment(panel, engine, bin));
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(QStringLiteral(BRELLOW_BINARY_DIR "/LarkspanApp/brellow"), {});
        const auto stopApp = qScopeGuard([&] {
            if (app.state() != QProcess::NotRunning) {
                app.terminate();
                if (!app.waitForFinished(10000))
                    app.kill();
                app.waitForFinished(2000);
            }
            engine.stopAll();
        });
        QVERIFY(app.waitForStarted(10000));
        QVERIFY2(QTest::qWaitFor([] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(serviceName()).value(); }, 30000),
                 "brellow did not come up on the bus");
        QVERIFY2(QTest::qWaitFor([] { return panelShown() && panelShows(QStringLiteral("Sign In…")); }, 15000), qPrintable(shownText()));
        QJsonObject window = shown().value(QStringLiteral("panel")).toObject();
        QVERIFY2(window.value(QStringLiteral("framed")).toBool(), qPrintable(shownText()));
        QVERIFY(rectOf(shown().value(QStringLiteral("tray"))).isEmpty());

        // Closed like any window; the desktop's activation shows it where it was.
        const QRect where = rectOf(window.value(QStringLiteral("rect")));
        QVERIFY2(closeLikeTheWindowManager(window.value(QStringLiteral("window")).toString()), qPrintable(shownText()));
        QDBusInterface application(serviceName(), objectPath(), QStringLiteral("org.freedesktop.Application"));
        application.setTimeout(5000);
        const QDBusMessage reply = application.call(QStringLiteral("Activate"), QVariantMap());
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QVERIFY2(QTest::qWaitFor([] { return panelShown(); }, 10000), qPrintable(shownText()));
        QCOMPARE(rectOf(shown().value(QStringLiteral("panel")).toObject().value(QStringLiteral("rect"))).topLeft(), where.topLeft());
    }
};

int main(int argc, char *argv[])
{
    PrivateXServer server;
    if (!server.start())
        return 1;
    int status = 0;
    {
        QCoreApplication app(argc, argv);
        TrayClickThroughTest test(server.display());
        status = QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "tst_tray_click_through.moc"
