#include "CoTest.h"
#include "EngineSim.h"
#include "KeyringTools.h"
#include "PanelSim.h"
#include "platform/FileTunnelPreferences.h"
#include "secrets/KeychainItems.h"

#include "BuildSettings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

// The brellow executable as the desktop runs it: its launch modes, a second launch handing a
// link to the running instance, the desktop-bus actions and state.
class AppProcessTest : public QObject
{
    Q_OBJECT

private:
    static QString brellow() { return QStringLiteral(BRELLOW_BINARY_DIR "/LarkspanApp/brellow"); }
    static QString serviceName() { return QString::fromLatin1(BuildSettings::bundleIdentifier); }
    static QString objectPath() { return QStringLiteral("/app/brellow/Brellow"); }

    // Throw-away settings for the child, the engine and the Panel it is pointed at.
    QProcessEnvironment environment(const QTemporaryDir &home, const EngineSim &engine, const PanelSim *panel) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("BRELLOW_ENGINE_PATH"), EngineSim::executable());
        env.insert(QStringLiteral("BRELLOW_ENGINE_SOCKET"), engine.socketPath());
        env.insert(QStringLiteral("BRELLOW_ENGINE_SIM_STATE"), engine.stateDir());
        env.insert(QStringLiteral("BRELLOW_UPDATE_FEED_URL"), QStringLiteral("http://127.0.0.1:9/feed.json"));
        if (panel) {
            env.insert(QStringLiteral("BRELLOW_PANEL_URL"), panel->baseURL().toString());
            env.insert(QStringLiteral("BRELLOW_EXTRA_PANELS"), panel->baseURL().toString());
        }
        return env;
    }

    // Runs a short-lived brellow and gives its exit status and standard output (and, when asked,
    // its standard error).
    static std::pair<int, QByteArray> run(const QStringList &arguments, const QProcessEnvironment &env, int timeoutMs = 30000,
                                          QByteArray *errors = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(brellow(), arguments);
        const bool finished = process.waitForFinished(timeoutMs);
        if (!finished) {
            process.kill();
            process.waitForFinished();
        }
        if (errors)
            *errors = process.readAllStandardError();
        return {finished ? process.exitCode() : -1, process.readAllStandardOutput()};
    }

    static QVariant property(const QString &name)
    {
        QDBusInterface properties(serviceName(), objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"));
        const QDBusReply<QDBusVariant> reply = properties.call(QStringLiteral("Get"), QStringLiteral("app.brellow.Brellow.State"), name);
        return reply.isValid() ? reply.value().variant() : QVariant();
    }

    static QDBusMessage action(const QString &name, const QVariantList &parameters = {})
    {
        QDBusInterface app(serviceName(), objectPath(), QStringLiteral("org.freedesktop.Application"));
        QVariantList wrapped;
        for (const QVariant &parameter : parameters)
            wrapped << QVariant::fromValue(QDBusVariant(parameter));
        return app.call(QStringLiteral("ActivateAction"), name, wrapped, QVariantMap());
    }

    static bool waitForName(bool present)
    {
        return QTest::qWaitFor([&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(serviceName()).value() == present; },
                               15000);
    }

private slots:
    void headlessActivation_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");
        QTest::newRow("ready") << "running" << 0 << "extension activated\n";
        QTest::newRow("needs approval") << "needs approval" << 0 << "extension waiting for approval of the tunnel engine's network privilege\n";
        QTest::newRow("failed") << "missing" << 1 << "extension failed: ";
        QTest::newRow("no answer") << "silent" << 1 << "extension: no answer within 60 s\n";
    }

    void headlessActivation()
    {
        QFETCH(QString, engine);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        QTemporaryDir home;
        EngineSim sim;
        QProcessEnvironment env = environment(home, sim, nullptr);
        QTemporaryDir scripts;
        if (engine == u"running")
            QVERIFY(sim.start());
        if (engine == u"needs approval")
            QVERIFY(sim.start({QStringLiteral("--needs-approval")}));
        if (engine == u"missing")
            env.insert(QStringLiteral("BRELLOW_ENGINE_PATH"), home.filePath(QStringLiteral("no-such-engine")));
        if (engine == u"silent") {
            // An engine that never answers, not even for its version.
            const QString path = scripts.filePath(QStringLiteral("silent-engine"));
            QFile script(path);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\nexec sleep 3\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            env.insert(QStringLiteral("BRELLOW_ENGINE_PATH"), path);
            env.insert(QStringLiteral("BRELLOW_TEST_ACTIVATION_WAITS"), QStringLiteral("4"));
        }

        const auto [status, output] = run({QStringLiteral("--activate-extension")}, env);
        QVERIFY2(status == exitCode, output.constData());
        QVERIFY2(QString::fromUtf8(output).startsWith(line), output.constData());
        QCOMPARE(output.count('\n'), 1);
        if (engine == u"missing")
            QVERIFY(output.size() > line.size() + 1);
        sim.stopAll();
    }

    void engineThatWakesUpIsFollowedWithoutAUserAction()
    {
        QTemporaryDir home;
        EngineSim sim;
        QVERIFY(sim.start());
        // The tunnel a former run started, and that run's saved configuration.
        const QJsonObject started = sim.request({{"op", "start"},
                                                 {"options", QJsonObject{{"panel_url", "https://panel.brellow.app"},
                                                                         {"device_id", "device-1"},
                                                                         {"device_token", "token-1"},
                                                                         {"profiles", ""}}}});
        QCOMPARE(started.value("ok"), QJsonValue(true));
        QTRY_COMPARE(sim.request({{"op", "sim"}}).value("status").toInt(), 3);
        TunnelConfiguration saved;
        saved.providerBundleIdentifier = QString::fromUtf8(BuildSettings::engineIdentifier);
        saved.serverAddress = QStringLiteral("panel.brellow.app");
        saved.excludeLocalNetworks = true;
        saved.localizedDescription = QStringLiteral("Brellow");
        saved.enabled = true;
        FileTunnelPreferences preferences(home.filePath(QStringLiteral("config/brellow/tunnel-configurations.json")));
        TestSupport::await(preferences.save(saved));

        // The engine is paused when the application starts: it cannot answer the greeting.
        const qint64 pid = sim.request({{"op", "sim"}}).value("pid").toInteger();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        bool paused = true;
        QVERIFY(waitForName(false));
        QProcess app;
        app.setProcessEnvironment(environment(home, sim, nullptr));
        app.start(brellow(), {});
        const auto cleanup = qScopeGuard([&] {
            if (paused)
                ::kill(pid_t(pid), SIGCONT);
            action(QStringLiteral("quit"));
            if (!app.waitForFinished(10000))
                app.kill();
            sim.stopAll();
        });
        QVERIFY(waitForName(true));
        // It gives up on the greetings of its start-up (attaching, then activating).
        QVERIFY(QTest::qWaitFor([] { return property(QStringLiteral("ExtensionState")).toString() == u"failed"; }, 30000));
        QCOMPARE(property(QStringLiteral("Connected")).toBool(), false);

        // The engine answers again: the state follows it, with nobody asking. Its tunnel runs
        // for no Network this run knows (none is stored): it is told as such, not as connected.
        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        paused = false;
        QVERIFY(QTest::qWaitFor([] { return !property(QStringLiteral("Error")).toString().isEmpty(); }, 15000));
        QCOMPARE(property(QStringLiteral("Error")).toString(),
                 QStringLiteral("The tunnel of another Network did not stop. Disconnect to stop it."));
        QCOMPARE(property(QStringLiteral("Connected")).toBool(), false);
    }

    // A link is judged the same whichever way it arrives: as the argument of the first
    // launch, or handed to the running instance by a second launch (the bus's Open).
    void linkIsJudgedTheSameOnBothPaths_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("signIn"); // the sign-in state it leads to
        QTest::newRow("sign-in link") << QStringLiteral("brellow://sign-in?client=gridwell") << QStringLiteral("confirming");
        QTest::newRow("percent-encoded host") << QStringLiteral("brellow://si%67n-in?client=gridwell") << QStringLiteral("idle");
        QTest::newRow("long s in the host") << QStringLiteral("brellow://\u017Fign-in?client=gridwell") << QStringLiteral("idle");
    }

    void linkIsJudgedTheSameOnBothPaths()
    {
        QFETCH(QString, link);
        QFETCH(QString, signIn);
        QTemporaryDir home;
        EngineSim sim;
        const QProcessEnvironment env = environment(home, sim, nullptr);
        QVERIFY(waitForName(false));

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(brellow(), {link});
        QVERIFY(waitForName(true));
        const auto cleanup = qScopeGuard([&] {
            action(QStringLiteral("quit"));
            if (!first.waitForFinished(10000))
                first.kill();
            waitForName(false);
        });
        // The first launch opens its link once its event loop runs. A call sent after the
        // answer to an earlier one is served after that: the second read sees the link's effect.
        property(QStringLiteral("SignIn"));
        QCOMPARE(property(QStringLiteral("SignIn")).toString(), signIn);

        action(QStringLiteral("cancel-sign-in"));
        QCOMPARE(property(QStringLiteral("SignIn")).toString(), QStringLiteral("idle"));
        const auto [status, output] = run({link}, env);
        QCOMPARE(status, 0);
        QCOMPARE(property(QStringLiteral("SignIn")).toString(), signIn);
    }

    // An instance that owns the bus name but cannot answer (stopped here) never gets a second
    // model beside it: the second launch tries for a while, then says so and exits with 1.
    void secondLaunchWithoutAnAnswerExits_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("with a link") << QStringList{QStringLiteral("brellow://sign-in")};
        QTest::newRow("without one") << QStringList{};
    }

    void secondLaunchWithoutAnAnswerExits()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir home;
        EngineSim sim;
        QProcessEnvironment env = environment(home, sim, nullptr);
        QVERIFY(waitForName(false));

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(brellow(), {});
        QVERIFY(waitForName(true));
        const qint64 pid = first.processId();
        QVERIFY(pid > 0);
        const auto cleanup = qScopeGuard([&] {
            ::kill(pid_t(pid), SIGCONT);
            action(QStringLiteral("quit"));
            if (!first.waitForFinished(10000))
                first.kill();
            sim.stopAll();
        });
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);

        env.insert(QStringLiteral("BRELLOW_TEST_HANDOVER_MS"), QStringLiteral("3000"));
        QByteArray errors;
        const auto [status, output] = run(arguments, env, 30000, &errors);
        QVERIFY2(status == 1, errors.constData());
        QVERIFY2(errors.contains("brellow: another instance owns app.brellow.Brellow but did not answer within 3 s; not starting a second one.\n"),
                 errors.constData());
        // The stopped instance still owns the name, and it answers once it runs again.
        QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(serviceName()).value());
        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        QVERIFY(QTest::qWaitFor([] { return property(QStringLiteral("SignIn")).isValid(); }, 10000));
    }

    void runningInstanceTakesLinksActionsAndShowsItsState()
    {
        QTemporaryDir home;
        EngineSim sim;
        PanelSim panel;
        QVERIFY(panel.start());
        QVERIFY(panel.configure(1, 600));
        const QProcessEnvironment env = environment(home, sim, &panel);
        QVERIFY(waitForName(false));

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(brellow(), {});
        QVERIFY(waitForName(true));
        const auto cleanup = qScopeGuard([&] {
            action(QStringLiteral("quit"));
            if (!first.waitForFinished(10000))
                first.kill();
            sim.stopAll();
        });

        // The login item is registered on the first run.
        const QString entry = home.filePath(QStringLiteral("config/autostart/app.brellow.Brellow.desktop"));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(entry); }, 10000));

        // A second launch with a link hands it over and leaves.
        auto [status, output] = run({QStringLiteral("brellow://sign-in?client=gridwell")}, env);
        QCOMPARE(status, 0);
        QCOMPARE(property(QStringLiteral("SignIn")).toString(), QStringLiteral("confirming"));
        QCOMPARE(property(QStringLiteral("SignInClient")).toString(), QStringLiteral("gridwell"));
        std::tie(status, output) = run({QStringLiteral("larkspan://sign-in")}, env);
        QCOMPARE(status, 0);
        QCOMPARE(property(QStringLiteral("SignIn")).toString(), QStringLiteral("confirming"));
        QCOMPARE(property(QStringLiteral("SignInClient")).toString(), QString());

        // An invalid link changes nothing.
        QCOMPARE(action(QStringLiteral("cancel-sign-in")).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(property(QStringLiteral("SignIn")).toString(), QStringLiteral("idle"));
        std::tie(status, output) = run({QStringLiteral("brellow://sign-in/extra")}, env);
        QCOMPARE(status, 0);
        QCOMPARE(property(QStringLiteral("SignIn")).toString(), QStringLiteral("idle"));

        // Actions with parameters they cannot use are refused with a reason.
        for (const auto &[name, parameters] : std::initializer_list<std::pair<QString, QVariantList>>{
                 {QStringLiteral("switch"), {QStringLiteral("one")}},
                 {QStringLiteral("switch"), {1}},
                 {QStringLiteral("switch"), {}},
                 {QStringLiteral("sign-out"), {0}},
                 {QStringLiteral("connect"), {1}},
                 {QStringLiteral("continue-sign-in"), {}},
                 {QStringLiteral("no-such-action"), {}}}) {
            const QDBusMessage reply = action(name, parameters);
            QVERIFY2(reply.type() == QDBusMessage::ErrorMessage, qPrintable(name));
            QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
            QVERIFY(!reply.errorMessage().isEmpty());
        }
        QCOMPARE(property(QStringLiteral("SignIn")).toString(), QStringLiteral("idle"));

        // A whole sign-in through the actions; the state never shows a secret.
        QCOMPARE(action(QStringLiteral("add-network")).type(), QDBusMessage::ReplyMessage);
        QVERIFY(QTest::qWaitFor([] { return property(QStringLiteral("SignIn")).toString() == u"showingCode"; }, 15000));
        const QString code = property(QStringLiteral("UserCode")).toString();
        // A second "add-network" while one is under way is refused and keeps the code shown.
        QCOMPARE(action(QStringLiteral("add-network")).type(), QDBusMessage::ErrorMessage);
        QCOMPARE(property(QStringLiteral("UserCode")).toString(), code);
        QVERIFY(panel.approve(property(QStringLiteral("UserCode")).toString()));
        QVERIFY(QTest::qWaitFor([] { return property(QStringLiteral("Connected")).toBool(); }, 30000));
        QVERIFY(QTest::qWaitFor([] { return !property(QStringLiteral("Address")).toString().isEmpty(); }, 15000));

        const QJsonObject options = sim.received().value(QStringLiteral("starts")).toArray().first().toObject();
        const QStringList secrets{options.value(QStringLiteral("device_token")).toString(), options.value(QStringLiteral("auth_key")).toString()};
        QVERIFY(!secrets.contains(QString()));
        // Everything the state interface carries, as text.
        QProcess gdbus;
        gdbus.start(QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), serviceName(),
                                              QStringLiteral("--object-path"), objectPath(), QStringLiteral("--method"),
                                              QStringLiteral("org.freedesktop.DBus.Properties.GetAll"), QStringLiteral("app.brellow.Brellow.State")});
        QVERIFY(gdbus.waitForFinished(10000));
        const QString dump = QString::fromUtf8(gdbus.readAllStandardOutput());
        QVERIFY2(dump.contains(property(QStringLiteral("ActiveID")).toString()), qPrintable(dump));
        QVERIFY(dump.contains(QStringLiteral("'Devices'")));
        for (const QString &secret : secrets)
            QVERIFY2(!dump.contains(secret), "the state shows a secret");

        // The Account is in the application's own keyring service.
        const QString id = property(QStringLiteral("ActiveID")).toString();
        QVERIFY(KeychainItems::forApplication().read(QStringLiteral("profile:") + id).has_value());

        // Quitting and starting again does not register the login item a second time.
        QCOMPARE(action(QStringLiteral("sign-out")).type(), QDBusMessage::ReplyMessage);
        QVERIFY(QTest::qWaitFor([] { return property(QStringLiteral("ActiveID")).toString().isEmpty(); }, 30000));
        QVERIFY(QFile::remove(entry));
        action(QStringLiteral("quit"));
        QVERIFY(first.waitForFinished(15000));
        QVERIFY(waitForName(false));
        first.start(brellow(), {});
        QVERIFY(waitForName(true));
        QTest::qWait(500);
        QVERIFY(!QFile::exists(entry));
    }
};

QTEST_GUILESS_MAIN(AppProcessTest)
#include "tst_app_process.moc"
