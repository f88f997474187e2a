// The menu-bar icon state of the model over the real parts: engine-sim reports a Network that
// the test serves as the Account's local Panel, the model refreshes from it, and the icon
// follows the tunnel through connecting, a switch and a disconnect.
#include "ModelRigTools.h"

#include "CoTest.h"

#include <QSignalSpy>
#include <QTest>

using namespace ModelRigTools;
using Icon = AppModel::IconState;

Q_DECLARE_METATYPE(QList<ModelRigTools::NetworkDevice>)

namespace {

// A rig whose one stored Account has the FeedServer as its Panel, connected.
struct ConnectedRig
{
    ModelRig rig;
    FeedServer network;
    std::optional<Account> account;

    bool connect(const QList<NetworkDevice> &devices, int accounts = 1)
    {
        if (!rig.ok)
            return false;
        network.serve(networkDocument(devices));
        trustPanels(rig, {panelURLOf(network)});
        for (int i = 0; i < accounts; ++i) {
            const Account stored = storeAccount(rig, panelURLOf(network), i > 0, QStringLiteral("2024-0%1-01T00:00:00Z").arg(i + 1));
            if (!account)
                account = stored;
        }
        AppModel &model = rig.makeModel();
        model.start();
        if (!QTest::qWaitFor([&] { return !model.startupTask().isRunning(); }, 20000))
            return false;
        model.setConnected(true);
        return QTest::qWaitFor([&] { return model.isConnected(); }, 20000);
    }
};

} // namespace

class ModelIconTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString problem = KeyringTools::keyringProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // Connected, the icon tells whether the Devices that are online are all reached through a
    // relay: only then is it "relayed".
    void iconStateOfAConnectedTunnel_data()
    {
        QTest::addColumn<QList<NetworkDevice>>("devices");
        QTest::addColumn<Icon>("icon");
        QTest::newRow("no Devices") << QList<NetworkDevice>{} << Icon::connected;
        QTest::newRow("no Device online") << QList<NetworkDevice>{{false, "relayed"}, {false, ""}} << Icon::connected;
        QTest::newRow("one online, direct") << QList<NetworkDevice>{{true, "direct"}} << Icon::connected;
        QTest::newRow("one online, relayed") << QList<NetworkDevice>{{true, "relayed"}} << Icon::relayed;
        QTest::newRow("all online relayed, an offline one direct")
            << QList<NetworkDevice>{{true, "relayed"}, {false, "direct"}, {true, "relayed"}} << Icon::relayed;
        QTest::newRow("online relayed and online direct") << QList<NetworkDevice>{{true, "relayed"}, {true, "direct"}} << Icon::connected;
        QTest::newRow("online relayed and online without a kind")
            << QList<NetworkDevice>{{true, "relayed"}, {true, ""}} << Icon::connected;
        QTest::newRow("online without a kind") << QList<NetworkDevice>{{true, ""}} << Icon::connected;
    }

    void iconStateOfAConnectedTunnel()
    {
        QFETCH(QList<NetworkDevice>, devices);
        QFETCH(Icon, icon);
        ConnectedRig scene;
        QVERIFY(scene.connect(devices));
        AppModel &model = *scene.rig.model;
        // Connected with no status yet: nothing is known of the Devices.
        QCOMPARE(model.iconState(), Icon::connected);

        TestSupport::await(model.refresh());
        QVERIFY(model.engine());
        QCOMPARE(model.engine()->devices.size(), devices.size());
        QCOMPARE(model.iconState(), icon);
    }

    // The icon as the tunnel moves: connecting while the tunnel starts and for the whole of a
    // switch, then by the Devices, and disconnected once the tunnel is off, whatever the last
    // status said.
    void iconFollowsTheTunnel()
    {
        ConnectedRig scene;
        QVERIFY(scene.rig.ok);
        QList<Icon> seen;
        // Recorded from the model's own announcements, from before the first connect.
        scene.network.serve(networkDocument({{true, "relayed"}}));
        trustPanels(scene.rig, {panelURLOf(scene.network)});
        const Account first = storeAccount(scene.rig, panelURLOf(scene.network), false, QStringLiteral("2024-01-01T00:00:00Z"));
        const Account second = storeAccount(scene.rig, panelURLOf(scene.network), true, QStringLiteral("2024-02-01T00:00:00Z"));
        AppModel &model = scene.rig.makeModel();
        connect(&model, &AppModel::iconStateChanged, this, [&] { seen << model.iconState(); });
        model.start();
        QVERIFY(QTest::qWaitFor([&] { return !model.startupTask().isRunning(); }, 20000));
        QCOMPARE(model.activeID(), std::optional<QString>(first.id));
        QCOMPARE(model.iconState(), Icon::disconnected);

        model.setConnected(true);
        QVERIFY(QTest::qWaitFor([&] { return model.isConnected(); }, 20000));
        TestSupport::await(model.refresh());
        QCOMPARE(model.iconState(), Icon::relayed);

        QSignalSpy finished(&model, &AppModel::operationFinished);
        model.switchTo(second.id);
        QCOMPARE(model.iconState(), Icon::connecting);
        QVERIFY(finished.wait(20000));
        QVERIFY(QTest::qWaitFor([&] { return model.isConnected(); }, 20000));
        QCOMPARE(model.activeID(), std::optional<QString>(second.id));
        TestSupport::await(model.refresh());
        QCOMPARE(model.iconState(), Icon::relayed);

        model.setConnected(false);
        QVERIFY(QTest::qWaitFor([&] { return model.tunnel().isStopped(); }, 20000));
        QCOMPARE(model.iconState(), Icon::disconnected);

        QCOMPARE(seen, (QList<Icon>{Icon::connecting, Icon::connected, Icon::relayed, Icon::connecting, Icon::connected,
                                    Icon::relayed, Icon::disconnected}));
    }
};

QTEST_MAIN(ModelIconTest)
#include "tst_model_icon.moc"
