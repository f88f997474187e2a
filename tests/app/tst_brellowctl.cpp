/*
 * Serves sample models of the application's state on the session bus and runs the real brellowctl
 * executable against them, comparing what it prints and its exit status with the panel's view
 * logic and the model itself. A test builds its scene with serve(), which keeps the model, its
 * actions and the bus object together, then starts the client as a child process. Both ends share
 * this one thread, so the event loop has to run whenever the client is waiting for an answer. The
 * bus name is shared too: it must be free before a test starts, and the tests that expect no
 * running instance simply never call serve().
 */
#include "SampleModel.h"

#include "desktop/ApplicationBus.h"
#include "desktop/ModelActions.h"
#include "desktop/StateAdaptor.h"
#include "panel/NetworkRows.h"
#include "panel/PanelViewModel.h"
#include "snapshot/SceneTable.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

// brellowctl against the application's real bus objects over the panel's scenes of state: what
// `status --json` says is what the panel's view logic shows for the same model, and its commands
// reach the model's actions with their refusals and exit statuses.
class BrellowctlTest : public QObject
{
    Q_OBJECT

    struct Run
    {
        // Stays -1 when the client did not start, ran out of time or crashed. The tests expect 0,
        // 1, 2 or 3, so such a run can never pass as an expected result.
        int status = -1;
        QByteArray output;
        QByteArray errors;
    };

    // Runs brellowctl while this process keeps serving the bus it calls.
    static Run brellowctl(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral(BRELLOW_BINARY_DIR "/brellowctl/brellowctl"), arguments);
        if (!process.waitForStarted(10000))
            return {};
        // qWaitFor() runs the event loop between its checks, which lets the bus objects in this
        // process answer the client. A plain waitForFinished() here would block the thread that
        // has to reply, and the client would get no answer.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
                process.readAllStandardError()};
    }

    // The application's bus presence over a sample model of one scene, as main() builds it.
    struct Served
    {
        // The members are built from one another in this order and destroyed in reverse, so the
        // bus object goes before the actions and the model it works on. Keep the order when adding
        // a member.
        std::unique_ptr<AppModel> model;
        std::unique_ptr<ModelActions> actions;
        std::unique_ptr<ApplicationBus> bus;
        QStringList actionsRun;
    };

    // Gives null when the bus registration fails, so callers check the result before using it. The
    // test holds the result in a local variable, so a failed check that returns early still takes
    // the bus object down before the next test.
    static std::unique_ptr<Served> serve(const Scene &scene)
    {
        auto served = std::make_unique<Served>();
        served->model = sampleModel(scene.model, scene.extensionState);
        // The hooks do nothing: no window, update check or quit can interfere with the test
        // process.
        served->actions = std::make_unique<ModelActions>(*served->model, ModelActions::Hooks{
                                                                             .activate = [] {},
                                                                             .showSettings = [] {},
                                                                             .checkForUpdates = [] {},
                                                                             .quit = [] {},
                                                                         });
        QDBusConnection connection = QDBusConnection::sessionBus();
        served->bus = std::make_unique<ApplicationBus>(*served->actions, connection);
        // Created before registerOnBus(), so the state is in place by the time a client can find
        // the name.
        new StateAdaptor(served->bus.get(), *served->model, connection, ApplicationBus::objectPath());
        if (!served->bus->registerOnBus())
            return nullptr;
        return served;
    }

    // The panel's rows of one kind ("device" or "service") as (title, address) pairs, in order,
    // and whether the list is cut with a "Show All" row.
    static std::pair<QList<QStringList>, bool> panelRows(NetworkRows &rows, const QString &kind)
    {
        QList<QStringList> listed;
        bool cut = false;
        // The title of the latest header row. Rows come as a flat list, so this is what tells
        // which section a later row belongs to.
        QString section;
        for (int i = 0; i < rows.rowCount(); ++i) {
            const QModelIndex index = rows.index(i);
            const QString rowKind = rows.data(index, NetworkRows::KindRole).toString();
            if (rowKind == u"header")
                section = rows.data(index, NetworkRows::TitleRole).toString();
            if (rowKind == kind)
                listed << QStringList{rows.data(index, NetworkRows::TitleRole).toString(),
                                      rows.data(index, NetworkRows::AddressRole).toString()};
            // A "Show All" row does not say what it cuts, so the header above it decides: for the
            // kind "device" it counts under "Devices" and is ignored under "Services".
            if (rowKind == u"showAll" && section == (kind == u"device" ? u"Devices" : u"Services"))
                cut = true;
        }
        return {listed, cut};
    }

    // Brings the report's entries into the same (title, address) shape as panelRows(), so the two
    // lists compare directly. A missing key becomes an empty string and shows up as a difference.
    static QList<QStringList> reported(const QJsonArray &array)
    {
        QList<QStringList> listed;
        for (const QJsonValue &value : array)
            listed << QStringList{value[u"name"].toString(), value[u"address"].toString()};
        return listed;
    }

private slots:
    // Runs before each test and each data row. With another owner of the name, the client would
    // report that instance's state instead of the sample's.
    void init()
    {
        QVERIFY2(!QDBusConnection::sessionBus().interface()->isServiceRegistered(ApplicationBus::serviceName()).value(),
                 "another instance owns the application's name on this bus");
    }

    void statusMatchesThePanel_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("word");
        // The panel's scenes of state, each with the word it must show, so that a report that
        // agrees with a broken panel still fails.
        QTest::newRow("signed out") << "signed-out" << "";
        // An empty word means the report's state must be empty as well; the first line of the text
        // form is then not checked.
        QTest::newRow("signing in") << "signing-in" << "";
        QTest::newRow("sign-in link") << "sign-in-link-new" << "";
        QTest::newRow("disconnected") << "disconnected" << "Not connected";
        QTest::newRow("connecting") << "connecting" << "Connecting…";
        QTest::newRow("connected with Devices") << "connected-many" << "Connected";
        QTest::newRow("connected, empty Network") << "empty" << "Connected";
        QTest::newRow("partner's Network") << "partner" << "Connected";
        QTest::newRow("switching") << "switching-multi" << "Switching…";
        QTest::newRow("error") << "error" << "Not connected";
    }

    void statusMatchesThePanel()
    {
        QFETCH(QString, scene);
        QFETCH(QString, word);
        const Scene sample = SceneTable::scene(scene);
        const auto served = serve(sample);
        QVERIFY(served);
        // The panel logic reads the very model that is served on the bus, so a difference can only
        // come from the way the state is reported.
        PanelViewModel panel(*served->model, nullptr, PanelViewModel::Hooks{});

        const Run run = brellowctl({QStringLiteral("status"), QStringLiteral("--json")});
        QVERIFY2(run.status == 0, run.errors.constData());
        QJsonParseError error;
        // Unreadable output gives an empty object here, in which every lookup is just empty; the
        // parse error is therefore checked before any value is compared.
        const QJsonObject report = QJsonDocument::fromJson(run.output, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, run.output.constData());

        QCOMPARE(report[u"state"].toString(), word);
        QCOMPARE(report[u"state"].toString(), panel.connection()->networkShown() ? panel.connection()->stateWord() : QString());
        QCOMPARE(report[u"explanation"].toString(), panel.connection()->networkShown() ? panel.connection()->stateExplanation() : QString());
        QCOMPARE(report[u"address"].toString(), panel.lists()->thisAddress());
        QCOMPARE(report[u"error"].toString(), panel.connection()->errorNotice());
        QCOMPARE(report[u"notice"].toString(), panel.connection()->extensionNotice());
        const QJsonObject signIn = report[u"signIn"].toObject();
        QCOMPARE(signIn[u"state"].toString(), panel.signIn()->signInCase());
        QCOMPARE(signIn[u"code"].toString(), panel.signIn()->signInCode());

        // The Networks in the panel's order, the active one marked.
        const QJsonArray networks = report[u"networks"].toArray();
        // The sizes must agree before the loop, which uses the report's index to reach into the
        // model's accounts.
        QCOMPARE(networks.size(), served->model->accounts().size());
        for (qsizetype i = 0; i < networks.size(); ++i) {
            const Account &account = served->model->accounts().at(i);
            // Numbers count from 1, as the switch and sign-out commands take them: the account at
            // index 0 is Network 1.
            QCOMPARE(networks[i][u"number"].toInt(), i + 1);
            QCOMPARE(networks[i][u"title"].toString(), account.title());
            // With no active Network, activeID() is empty and equals no account's id, so no entry
            // may be marked.
            QCOMPARE(networks[i][u"active"].toBool(), served->model->activeID() == account.id);
        }

        // The Devices and Services in the panel's order: every row the panel lists, and the rest
        // after them where the panel cuts its list.
        for (const QString kind : {QStringLiteral("device"), QStringLiteral("service")}) {
            const auto [rows, cut] = panelRows(*panel.lists()->rows(), kind);
            const QList<QStringList> listed = reported(report[kind == u"device" ? u"devices" : u"services"].toArray());
            // A cut list must be longer in the report than in the panel, an uncut one exactly as
            // long. If the panel listed 3 rows and "Show All", a report of 5 would pass here, and
            // its first 3 must then equal the panel's rows.
            if (cut)
                QVERIFY2(listed.size() > rows.size(), qPrintable(kind));
            else
                QCOMPARE(listed.size(), rows.size());
            QCOMPARE(listed.mid(0, rows.size()), rows);
        }
        // Two empty lists would agree in the comparison above, so one scene has to prove that
        // Devices and Services are really reported.
        if (scene == u"connected-many") {
            QVERIFY(!report[u"devices"].toArray().isEmpty());
            QVERIFY(!report[u"services"].toArray().isEmpty());
        }

        // The text form says the same words.
        const Run text = brellowctl({QStringLiteral("status")});
        QCOMPARE(text.status, 0);
        const QString shown = QString::fromUtf8(text.output);
        // The first line is the state word, a space and the explanation, up to and including the
        // line break.
        if (!word.isEmpty())
            QVERIFY2(shown.startsWith(word + u' ' + panel.connection()->stateExplanation() + u'\n'), text.output.constData());
        for (const QJsonValue device : report[u"devices"].toArray())
            QVERIFY2(shown.contains(device[u"address"].toString()), text.output.constData());
    }

    void commandsReachTheModel_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        // Status 1 is for a well-formed command that the application refuses, status 2 for
        // arguments that make no valid command. So "switch 4" ends with 1 because the list is
        // shorter, while "two" and "0" end with 2 because neither is a Network number. The last
        // column is a part of the message, not all of it.
        QTest::newRow("switch during a switch") << "switching-multi" << QStringList{"switch", "2"} << 1 << "Wait until the running switch has finished.";
        QTest::newRow("switch beyond the list") << "connected-many" << QStringList{"switch", "4"} << 1 << "There is no Network at position 4.";
        QTest::newRow("sign-out of a Network that is not there") << "signed-out" << QStringList{"sign-out", "1"} << 1 << "Network";
        QTest::newRow("not a number") << "connected-many" << QStringList{"switch", "two"} << 2 << "not a Network number";
        QTest::newRow("zero") << "connected-many" << QStringList{"sign-out", "0"} << 2 << "not a Network number";
        QTest::newRow("unknown command") << "connected-many" << QStringList{"reboot"} << 2 << "unknown command";
        QTest::newRow("extra argument") << "connected-many" << QStringList{"connect", "now"} << 2 << "takes no arguments";
        QTest::newRow("unknown option") << "connected-many" << QStringList{"status", "--yaml"} << 2 << "unknown option";
    }

    void commandsReachTheModel()
    {
        QFETCH(QString, scene);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, said);
        const auto served = serve(SceneTable::scene(scene));
        QVERIFY(served);
        // Every row is a refusal, so the active Network and the number of accounts must be the
        // same afterwards.
        const QString activeBefore = served->model->activeID().value_or(QString());
        const Run run = brellowctl(arguments);
        QVERIFY2(run.status == status, run.errors.constData());
        QVERIFY(run.errors.startsWith("brellowctl: "));
        QVERIFY2(run.errors.contains(said.toUtf8()), run.errors.constData());
        QVERIFY(run.output.isEmpty());
        QCOMPARE(served->model->activeID().value_or(QString()), activeBefore);
        // The scene is built afresh for its original count, independent of the served model.
        QCOMPARE(served->model->accounts().size(), SceneTable::scene(scene).model.accounts.size());
    }

    void openHandsTheLinkOver()
    {
        const auto served = serve(SceneTable::scene(QStringLiteral("signed-out")));
        QVERIFY(served);
        const Run run = brellowctl({QStringLiteral("open"), QStringLiteral("larkspan://sign-in?client=gridwell")});
        QVERIFY2(run.status == 0, run.errors.constData());
        // Waits for the model instead of reading it at once, so the test does not depend on the
        // link having taken effect by the time the client exits.
        QVERIFY(QTest::qWaitFor([&] { return served->model->signIn().caseName() == u"confirming"; }, 5000));
        QCOMPARE(served->model->signIn().client().value_or(QString()), QStringLiteral("gridwell"));
    }

    void watchPrintsEachChange()
    {
        const auto served = serve(SceneTable::scene(QStringLiteral("signed-out")));
        QVERIFY(served);
        QProcess watch;
        watch.start(QStringLiteral(BRELLOW_BINARY_DIR "/brellowctl/brellowctl"), {QStringLiteral("watch")});
        QVERIFY(watch.waitForStarted());
        // Waits for a whole line, since half a JSON object would not parse. Reading it empties the
        // buffer of that line, so the same wait further down is met only by a later one.
        QVERIFY(QTest::qWaitFor([&] { return watch.canReadLine(); }, 10000));
        const QJsonObject first = QJsonDocument::fromJson(watch.readLine()).object();
        QCOMPARE(first[u"signIn"][u"state"].toString(), QStringLiteral("idle"));

        // The change is made directly in this process, so the watch can learn of it only through
        // the bus.
        served->actions->openURLs({QStringLiteral("brellow://sign-in")});
        QVERIFY(QTest::qWaitFor([&] { return watch.canReadLine(); }, 10000));
        const QJsonObject next = QJsonDocument::fromJson(watch.readLine()).object();
        QCOMPARE(next[u"signIn"][u"state"].toString(), QStringLiteral("confirming"));

        // The instance leaves the bus: the watch ends with the status of "not running".
        served->bus.reset();
        QVERIFY(QTest::qWaitFor([&] { return watch.state() == QProcess::NotRunning; }, 10000));
        QCOMPARE(watch.exitCode(), 3);
        QVERIFY(watch.readAllStandardError().contains("Brellow quit"));
    }

    void withoutAnInstance_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("status") << QStringList{"status", "--json"};
        QTest::newRow("connect") << QStringList{"connect"};
        QTest::newRow("open") << QStringList{"open", "brellow://sign-in"};
        QTest::newRow("watch") << QStringList{"watch"};
    }

    void withoutAnInstance()
    {
        QFETCH(QStringList, arguments);
        const Run run = brellowctl(arguments);
        // Status 3 is the same one a watch ends with when its instance leaves. It holds for
        // "watch" too, which exits instead of waiting for an instance to appear.
        QCOMPARE(run.status, 3);
        QVERIFY2(run.errors.contains("Brellow is not running"), run.errors.constData());
        QVERIFY(run.output.isEmpty());
        // Nothing was started on its behalf.
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(ApplicationBus::serviceName()).value());
    }

    void helpNeedsNoInstance()
    {
        // Nothing is served here, so help has to work without an instance, and its text belongs on
        // standard output with status 0.
        const Run run = brellowctl({QStringLiteral("--help")});
        QCOMPARE(run.status, 0);
        for (const char *command : {"status [--json]", "watch", "connect", "disconnect", "switch N", "add-network", "sign-out [N]",
                                    "open URL"})
            QVERIFY2(run.output.contains(command), command);
    }
};

// Creates the application object before the tests run; the waits and the bus calls served from
// this process depend on its event handling.
QTEST_MAIN(BrellowctlTest)
#include "tst_brellowctl.moc"
