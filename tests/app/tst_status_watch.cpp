// The status loop runs while someone looks: the panel while it is shown, a bus client for a lease
// after it read the state or called Watch. The real model against engine-sim and panel-sim, and
// the state adaptor read over a second connection to the private session bus.

#include "ModelRig.h"

#include "desktop/ApplicationBus.h"
#include "desktop/StateAdaptor.h"
#include "desktop/StatusWatch.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QScopeGuard>
#include <QTest>
#include <chrono>

using namespace std::chrono_literals;

class StatusWatchTest : public QObject
{
    Q_OBJECT

private slots:
    // A client's read starts the loop at once when it was off; the loop stops when the lease
    // runs out, unless the panel is up then (it runs the loop itself).
    void leaseRunsTheLoop_data()
    {
        QTest::addColumn<bool>("panelShown");
        QTest::newRow("panel hidden") << false;
        QTest::newRow("panel shown") << true;
    }

    void leaseRunsTheLoop()
    {
        QFETCH(bool, panelShown);
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(rig.signIn());
        QVERIFY(!model.isPolling());

        StatusWatch watch(model, [&] { return panelShown; }, 400ms);
        watch.renew();
        QVERIFY(watch.isWatched());
        QVERIFY(model.isPolling());
        // Renewed before it runs out: still watched after the first lease would have ended.
        QTest::qWait(250);
        watch.renew();
        QTest::qWait(250);
        QVERIFY(watch.isWatched());
        QVERIFY(model.isPolling());
        QVERIFY(QTest::qWaitFor([&] { return !watch.isWatched(); }, 2000));
        QCOMPARE(model.isPolling(), panelShown);
    }

    // The panel stops the loop as it hides; a client still watching gets it back, and one whose
    // lease has run out does not.
    void watcherKeepsTheLoopWhenThePanelHides()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(rig.signIn());

        bool shown = true;
        StatusWatch watch(model, [&] { return shown; }, 400ms);
        model.startPolling(); // the panel is up
        watch.renew();
        shown = false;
        model.stopPolling(); // what the panel does as it hides
        watch.panelHidden();
        QVERIFY(model.isPolling());
        const int before = rig.messageCommands().count(QStringLiteral("status"));
        QVERIFY(QTest::qWaitFor([&] { return rig.messageCommands().count(QStringLiteral("status")) > before; }, 5000));

        QVERIFY(QTest::qWaitFor([&] { return !model.isPolling(); }, 2000));
        shown = true;
        model.startPolling();
        shown = false;
        model.stopPolling();
        watch.panelHidden();
        QVERIFY(!model.isPolling());
    }

    // A client's Get, GetAll or Watch call counts as watching; the adaptor's own reading of every
    // property to announce a change does not.
    void busReadsAndWatchRenew_data()
    {
        QTest::addColumn<QString>("call");
        QTest::newRow("Get") << QStringLiteral("Get");
        QTest::newRow("GetAll") << QStringLiteral("GetAll");
        QTest::newRow("Watch") << QStringLiteral("Watch");
    }

    void busReadsAndWatchRenew()
    {
        QFETCH(QString, call);
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        QObject object;
        const QString path = QStringLiteral("/test/state");
        QDBusConnection service = QDBusConnection::sessionBus();
        auto *adaptor = new StateAdaptor(&object, model, service, path);
        int watched = 0;
        adaptor->setWatchedHook([&] { ++watched; });
        QVERIFY(service.registerObject(path, &object));
        const auto unregister = qScopeGuard([&] { service.unregisterObject(path); });

        adaptor->snapshot();
        model.start(); // announces its changes through the adaptor
        QTest::qWait(200);
        QCOMPARE(watched, 0);

        QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("status-watch-client"));
        const auto disconnect = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("status-watch-client")); });
        QVERIFY(client.isConnected());
        QDBusMessage message;
        if (call == u"Watch") {
            message = QDBusMessage::createMethodCall(service.baseService(), path, StateAdaptor::interfaceName(), call);
        } else {
            message = QDBusMessage::createMethodCall(service.baseService(), path, QStringLiteral("org.freedesktop.DBus.Properties"), call);
            message << StateAdaptor::interfaceName();
            if (call == u"Get")
                message << QStringLiteral("Connected");
        }
        QDBusMessage reply;
        bool answered = false;
        m_reply = &reply;
        m_answered = &answered;
        // The service answers from this thread's event loop: the call is sent without blocking it.
        QVERIFY(client.callWithCallback(message, this, SLOT(noteReply(QDBusMessage)), SLOT(noteReply(QDBusMessage))));
        QVERIFY(QTest::qWaitFor([&] { return answered; }, 5000));
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QVERIFY(watched >= 1);
    }

public slots:
    void noteReply(const QDBusMessage &reply)
    {
        if (m_reply)
            *m_reply = reply;
        if (m_answered)
            *m_answered = true;
    }

private:
    QDBusMessage *m_reply = nullptr;
    bool *m_answered = nullptr;
};

QTEST_MAIN(StatusWatchTest)
#include "tst_status_watch.moc"
