#include "PanelRig.h"
#include "panel/NetworkRows.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

// The panel's row of this computer and its lists against the real model: what they show, the
// rows they hold, and the copies with their "Copied" feedback.
class PanelListsTest : public QObject
{
    Q_OBJECT

private slots:
    void thisComputer_data()
    {
        QTest::addColumn<AppModel::Sample>("sample");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("color");

        const Account home = SampleData::homeAccount();
        EngineStatus reported = SampleData::homeStatus();
        reported.self->address = QStringLiteral("100.64.0.99");
        reported.self->name = QStringLiteral("from-engine");
        QTest::newRow("the engine's own Device") << connectedHome(reported) << true << "100.64.0.99" << "from-engine" << "label";
        QTest::newRow("connected, no status yet: stored address")
            << connectedHome(std::nullopt) << true << *home.address << *home.deviceName << "textSecondary";
        EngineStatus withoutSelf = SampleData::homeStatus();
        withoutSelf.self.reset();
        QTest::newRow("a status without this computer") << connectedHome(withoutSelf) << true << *home.address << *home.deviceName
                                                        << "textSecondary";
        AppModel::Sample off = connectedHome(reported);
        off.previewConnected = false;
        QTest::newRow("reported but not connected") << off << true << "100.64.0.99" << "from-engine" << "textSecondary";
        AppModel::Sample lab = withAccounts({SampleData::labAccount()}, 0);
        QTest::newRow("no Account: no row") << AppModel::Sample{} << false << "" << "" << "textSecondary";
        QTest::newRow("no address anywhere: no row") << lab << false << "" << "" << "textSecondary";
    }

    void thisComputer()
    {
        QFETCH(AppModel::Sample, sample);
        const auto model = sampleModel(sample);
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QTEST(panel.lists()->thisRowShown(), "shown");
        QTEST(panel.lists()->thisAddress(), "address");
        QTEST(panel.lists()->thisName(), "name");
        QTEST(panel.lists()->thisTitleColor(), "color");
        QCOMPARE(panel.lists()->thisTitle(), QStringLiteral("This Computer"));
        QCOMPARE(panel.lists()->thisHelp(), QStringLiteral("Copy this computer's address"));
        QCOMPARE(panel.lists()->thisAccessibleName(), QStringLiteral("This Computer, address %1. Copy").arg(panel.lists()->thisAddress()));
    }

    // The lists need a document, a connected tunnel and no switch; the skeleton stands in while
    // connecting or switching; otherwise nothing is below this computer's row.
    void listsOrSkeleton_data()
    {
        QTest::addColumn<AppModel::Sample>("sample");
        QTest::addColumn<bool>("lists");
        QTest::addColumn<bool>("skeleton");

        QTest::newRow("connected with a document") << connectedHome() << true << false;
        // Connected before the first status came: the placeholders stay until it does, so the
        // panel does not show an empty section for a moment.
        QTest::newRow("connected, no document yet") << connectedHome(std::nullopt) << false << true;
        AppModel::Sample connecting = connectedHome(std::nullopt);
        connecting.previewConnected = false;
        connecting.previewConnecting = true;
        QTest::newRow("connecting") << connecting << false << true;
        AppModel::Sample switching = connectedHome();
        switching.switching = QStringLiteral("lab");
        QTest::newRow("switching, an old document") << switching << false << true;
        AppModel::Sample off = connectedHome();
        off.previewConnected = false;
        QTest::newRow("not connected, an old document") << off << false << false;
        QTest::newRow("no Account") << AppModel::Sample{} << false << false;
    }

    void listsOrSkeleton()
    {
        QFETCH(AppModel::Sample, sample);
        const auto model = sampleModel(sample);
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QTEST(panel.lists()->listsShown(), "lists");
        QTEST(panel.lists()->skeletonShown(), "skeleton");
    }

    // A Network with a console cuts its lists and its "Show All" opens the console; a partner's
    // Network has no console, so nothing is cut and the lists scroll instead.
    void cutOrScroll_data()
    {
        QTest::addColumn<AppModel::Sample>("sample");
        QTest::addColumn<bool>("scroll");
        QTest::addColumn<bool>("opensConsole");

        QTest::newRow("own Network") << connectedHome() << false << true;
        AppModel::Sample partner = withAccounts({SampleData::partnerAccount()}, 0);
        partner.engine = SampleData::partnerStatus();
        QTest::newRow("partner's Network") << partner << true << false;
    }

    void cutOrScroll()
    {
        QFETCH(AppModel::Sample, sample);
        QFETCH(bool, opensConsole);
        const auto model = sampleModel(sample);
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QTEST(panel.lists()->listsScroll(), "scroll");
        panel.lists()->openConsole();
        QCOMPARE(outside.opened, opensConsole ? QList<QUrl>{*model->consoleURL()} : QList<QUrl>());
    }

    // Copy keys, and what a click on a Service does.
    void copyKeys()
    {
        const auto model = sampleModel(connectedHome());
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        panel.lists()->copyThisAddress();
        QCOMPARE(panel.lists()->copiedKey(), QStringLiteral("self"));
        QVERIFY(panel.lists()->thisCopied());
        panel.lists()->copyDevice(QStringLiteral("100.64.0.12"));
        QCOMPARE(panel.lists()->copiedKey(), QStringLiteral("d:100.64.0.12"));
        QVERIFY(!panel.lists()->thisCopied());
        panel.lists()->activateService(QStringLiteral("ssh-gate"), QStringLiteral("100.96.0.4"), QString());
        QCOMPARE(panel.lists()->copiedKey(), QStringLiteral("s:ssh-gate"));
        QCOMPARE(outside.copied, (QStringList{*SampleData::homeAccount().address, "100.64.0.12", "100.96.0.4"}));
        // A Service with a web address opens it and never shows "Copied".
        panel.lists()->activateService(QStringLiteral("wiki"), QStringLiteral("100.64.0.12"),
                                       QStringLiteral("https://wiki.home.lk.internal"));
        QCOMPARE(outside.opened, QList<QUrl>{QUrl(QStringLiteral("https://wiki.home.lk.internal"))});
        QCOMPARE(outside.copied.size(), 3);
        QCOMPARE(panel.lists()->copiedKey(), QStringLiteral("s:ssh-gate"));
    }

    // The feedback moves to the latest copy at once and leaves 1.2 s after it, with real timers:
    // the first copy's end does not clear the second.
    void copiedFeedbackMovesAndEnds()
    {
        const auto model = sampleModel(connectedHome());
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QSignalSpy spy(panel.lists(), &PanelListsSection::copiedChanged);
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        panel.lists()->copyThisAddress();
        QTest::qWait(PanelListsSection::copiedMilliseconds / 2);
        panel.lists()->copyDevice(QStringLiteral("100.64.0.12"));
        const bool secondInTime = sinceFirst.elapsed() < PanelListsSection::copiedMilliseconds;
        // Until the feedback goes it stays on the Device, never back to none in between.
        QVERIFY(QTest::qWaitFor([&] { return panel.lists()->copied() == std::nullopt; }, 5000));
        if (secondInTime) {
            QCOMPARE(spy.count(), 3); // self, the Device, none
            QVERIFY(sinceFirst.elapsed() >= PanelListsSection::copiedMilliseconds);
        }
    }

    // The rows hold the document only while the lists are shown; the console decides the cut.
    void rowsFollowWhatIsShown_data()
    {
        QTest::addColumn<AppModel::Sample>("sample");
        QTest::addColumn<QStringList>("devices"); // the Device section's rows

        const auto names = [](int count) {
            QStringList rows;
            for (int i = 1; i <= count; ++i)
                rows << QStringLiteral("device:device-%1").arg(i);
            return rows;
        };
        const QString header = QStringLiteral("header:Devices");
        QTest::newRow("5 Devices with a console: all") << connectedHome(statusWithDevices(SampleData::homeStatus(), 5))
                                                       << QStringList{header} + names(5);
        QTest::newRow("6 Devices with a console: 5 and Show All")
            << connectedHome(statusWithDevices(SampleData::homeStatus(), 6))
            << QStringList{header} + names(5) + QStringList{QStringLiteral("showAll:Show All 6 Devices…")};
        AppModel::Sample partner = withAccounts({SampleData::partnerAccount()}, 0);
        partner.engine = statusWithDevices(SampleData::partnerStatus(), 6);
        QTest::newRow("6 Devices of a partner's Network: all") << partner << QStringList{header} + names(6);
        AppModel::Sample switching = connectedHome(statusWithDevices(SampleData::homeStatus(), 6));
        switching.switching = QStringLiteral("lab");
        QTest::newRow("switching: none") << switching << QStringList();
        AppModel::Sample off = connectedHome(statusWithDevices(SampleData::homeStatus(), 6));
        off.previewConnected = false;
        QTest::newRow("not connected: none") << off << QStringList();
    }

    void rowsFollowWhatIsShown()
    {
        QFETCH(AppModel::Sample, sample);
        QFETCH(QStringList, devices);
        const auto model = sampleModel(sample);
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        const QStringList rows = rowsOf(panel);
        QCOMPARE(rows.mid(0, devices.size()), devices);
        if (devices.isEmpty())
            QCOMPARE(rows, QStringList());
        else
            QCOMPARE(rows.mid(devices.size()), (QStringList{"header:Services", "empty:No Services you can open yet."}));
    }

    // A copy marks its row in the rows, and only that one; the mark goes with the feedback.
    void copyMarksItsRow()
    {
        const auto model = sampleModel(connectedHome());
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        NetworkRows *rows = panel.lists()->rows();
        const auto copiedKeys = [&] {
            QStringList keys;
            for (int i = 0; i < rows->rowCount(); ++i) {
                if (rows->data(rows->index(i), NetworkRows::CopiedRole).toBool())
                    keys << rows->data(rows->index(i), NetworkRows::CopyKeyRole).toString();
            }
            return keys;
        };
        const QString address = SampleData::homeStatus().devices.at(1).address;
        panel.lists()->copyDevice(address);
        QCOMPARE(copiedKeys(), QStringList{QStringLiteral("d:") + address});
        panel.lists()->copyThisAddress();
        QCOMPARE(copiedKeys(), QStringList());
        panel.lists()->activateService(QStringLiteral("backup-sync"), QStringLiteral("100.96.0.12"), QString());
        QCOMPARE(copiedKeys(), QStringList{QStringLiteral("s:backup-sync")});
        QVERIFY(QTest::qWaitFor([&] { return copiedKeys().isEmpty(); }, 5000));
    }

    // Switching the Network empties the rows at once, and the next Network's document fills them.
    void rowsFollowTheModel()
    {
        const auto model = sampleModel(connectedHome());
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QVERIFY(panel.lists()->rows()->rowCount() > 0);
        AppModel::Sample switching = connectedHome();
        switching.switching = QStringLiteral("lab");
        model->showSample(switching);
        QCOMPARE(panel.lists()->rows()->rowCount(), 0);
        AppModel::Sample partner = withAccounts({SampleData::partnerAccount()}, 0);
        partner.engine = SampleData::partnerStatus();
        model->showSample(partner);
        QVERIFY(rowsOf(panel).contains(QStringLiteral("device:") + SampleData::partnerStatus().devices.at(0).name));
    }

    // The panel's rows follow refresh after refresh of the model's document (told by the model
    // where each differs from the last): after each they show what rows made afresh show. The
    // documents come decoded whole, or as updates applied to the model's document in place (as
    // a refresh decodes them): the panel holds no copy of the lists, so the model's are updated
    // where they are.
    void rowsFollowEveryRefresh_data()
    {
        QTest::addColumn<bool>("asUpdates");
        QTest::newRow("documents") << false;
        QTest::newRow("updates") << true;
    }

    void rowsFollowEveryRefresh()
    {
        QFETCH(bool, asUpdates);
        const auto model = sampleModel(connectedHome());
        PanelViewModel panel(*model, nullptr, Outside{}.hooks());
        NetworkRows &rows = *panel.lists()->rows();
        const auto everything = [](const NetworkRows &shown) {
            QList<QVariantList> values;
            for (int row = 0; row < shown.rowCount(); ++row) {
                QVariantList value;
                for (int role = NetworkRows::KindRole; role <= NetworkRows::CopyKeyRole; ++role)
                    value << shown.data(shown.index(row), role);
                values << value;
            }
            return values;
        };
        const QList<std::function<void(EngineStatus &)>> changes = {
            [](EngineStatus &s) { s.devices.last().online = !s.devices.last().online; },
            [](EngineStatus &s) { s.devices.last().online = !s.devices.last().online; },
            [](EngineStatus &s) {
                auto &connection = s.devices.last().connection;
                connection = connection == EngineStatus::Connection::relayed ? EngineStatus::Connection::direct
                                                                             : EngineStatus::Connection::relayed;
            },
            [](EngineStatus &s) { s.devices.last().relay = QStringLiteral("eu9"); }, // not shown
            [](EngineStatus &s) { s.devices.first().name += QStringLiteral("-renamed"); },
            [](EngineStatus &s) { s.state = QStringLiteral("Starting"); },
            [](EngineStatus &s) { s.devices.first().online = !s.devices.first().online; },
            [](EngineStatus &s) {
                auto &url = s.services.last().url;
                url = url ? std::nullopt : std::optional(QStringLiteral("https://example.net/"));
            },
            [](EngineStatus &s) { s.devices.removeLast(); },
            [](EngineStatus &s) { s.devices.first().os = QStringLiteral("windows"); },
        };
        EngineStatus status = *model->engine();
        QVERIFY(!status.devices.isEmpty() && !status.services.isEmpty());
        model->publishStatus(EngineStatus::fromJson(status.toJson())); // as decoded, with digests
        for (qsizetype step = 0; step < changes.size(); ++step) {
            changes[step](status);
            const quint64 version = model->engineVersion();
            const EngineStatus::Device *devices = model->engine()->devices.constData();
            const qsizetype deviceCount = model->engine()->devices.size();
            // Decoded apart, as a refresh's document is: no text shared with the last one.
            if (asUpdates)
                model->publishStatus(StatusUpdate::decode(status.toJson(), &*model->engine()));
            else
                model->publishStatus(EngineStatus::fromJson(status.toJson()));
            QVERIFY2(model->engineVersion() == version + 1, qPrintable(QString::number(step)));
            QVERIFY2(*model->engine() == status, qPrintable(QString::number(step)));
            if (asUpdates && deviceCount == status.devices.size())
                QVERIFY2(model->engine()->devices.constData() == devices, qPrintable(QString::number(step)));
            NetworkRows fresh;
            fresh.setStatus(model->engine(), model->consoleURL().has_value());
            QVERIFY2(everything(rows) == everything(fresh), qPrintable(QString::number(step)));
        }
    }
};

QTEST_MAIN(PanelListsTest)
#include "tst_panel_lists.moc"
