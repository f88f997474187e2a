// A model ended while the engine still holds an answer leaves no task behind. Its engine
// requests end with the connection, and the tasks that waited on them run to their end once the
// owner lets the event loop turn. What this guards shows at exit, where the leak check of the
// sanitizer build reports the frame of any task left waiting.
#include "ModelRigTools.h"

#include "async/TaskHandle.h"

#include <QTest>

using namespace ModelRigTools;

class ModelTeardownTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString problem = KeyringTools::keyringProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void modelEndedWithAStatusRequestInFlight_data()
    {
        QTest::addColumn<QString>("during");
        QTest::newRow("polling") << QStringLiteral("polling");
        QTest::newRow("a refresh of its own") << QStringLiteral("refresh");
    }

    void modelEndedWithAStatusRequestInFlight()
    {
        QFETCH(QString, during);
        TaskHandle refresh;
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();
        QVERIFY(rig.signIn());

        // The engine holds every status answer back for longer than the test lasts.
        QVERIFY(rig.engine.control(QJsonObject{{QStringLiteral("set"), QJsonObject{{QStringLiteral("status_reply_delay_ms"), 600000}}}}));
        const int asked = rig.messageCommands().count(QStringLiteral("status"));
        if (during == u"polling")
            model.startPolling();
        else
            refresh = TaskHandle::start([&model](CancelToken) { return model.refresh(); });
        QVERIFY(QTest::qWaitFor([&] { return rig.messageCommands().count(QStringLiteral("status")) > asked; }, 10000));
        // The rig ends here, the model first, with the answer still owed.
    }
};

QTEST_MAIN(ModelTeardownTest)
#include "tst_model_teardown.moc"
