// Round after round of the same work leaves nothing behind: after a few rounds to warm up
// (Qt's and the keyring's first allocations), more sign-in and sign-out rounds, and more
// disconnect, connect and switch rounds, end with no more live QObjects than before them.
#include "LiveObjects.h"
#include "ModelRigTools.h"

#include <QSignalSpy>
#include <QTest>

using namespace ModelRigTools;

namespace {

constexpr int warmUpRounds = 2;
constexpr int countedRounds = 4;

// Deferred deletions run, then the live objects are counted once the count has come down to
// `bound` (timers of answered requests end by themselves), or after the wait's bound.
int settledCount(const LiveObjects &objects, int bound)
{
    (void)QTest::qWaitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return objects.count() <= bound;
    }, 15000);
    return objects.count();
}

bool signOutAll(AppModel &model)
{
    while (!model.accounts().isEmpty()) {
        QSignalSpy finished(&model, &AppModel::operationFinished);
        model.signOut(model.accounts().constLast().id);
        if (!finished.wait(30000) || model.error())
            return false;
    }
    return true;
}

} // namespace

class ModelRoundsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString problem = KeyringTools::keyringProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void signInRoundsLeaveNoObjects()
    {
        LiveObjects objects;
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();

        QMap<QString, int> before;
        int baseline = 0;
        for (int round = 1; round <= warmUpRounds + countedRounds; ++round) {
            QVERIFY2(rig.signIn(), qPrintable(QStringLiteral("sign-in %1").arg(round)));
            QVERIFY2(signOutAll(model), qPrintable(model.error().value_or(QStringLiteral("the sign-out did not end"))));
            if (round == warmUpRounds) {
                baseline = settledCount(objects, 0);
                before = objects.byClass();
            }
        }
        const int after = settledCount(objects, baseline);
        QVERIFY2(after <= baseline, qPrintable(QStringLiteral("%1 -> %2 live objects: %3")
                                                   .arg(baseline).arg(after).arg(LiveObjects::growth(before, objects.byClass()))));
    }

    void tunnelRoundsLeaveNoObjects()
    {
        LiveObjects objects;
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        model.start();
        model.startPolling(); // as while the menu is open: the status is asked for again and again
        QVERIFY(rig.signIn());
        QVERIFY(rig.signIn());
        const QStringList ids{model.accounts().at(0).id, model.accounts().at(1).id};

        QMap<QString, int> before;
        int baseline = 0;
        for (int round = 1; round <= warmUpRounds + countedRounds; ++round) {
            model.setConnected(false);
            QVERIFY(QTest::qWaitFor([&] { return model.tunnel().isStopped(); }, 20000));
            model.setConnected(true);
            QVERIFY(QTest::qWaitFor([&] { return model.isConnected(); }, 20000));
            const QString target = ids.at(round % 2);
            model.switchTo(target);
            QVERIFY(QTest::qWaitFor([&] { return model.activeID() == target && model.isConnected() && !model.switching(); }, 30000));
            QVERIFY(QTest::qWaitFor([&] { return model.engine().has_value(); }, 20000));
            if (round == warmUpRounds) {
                baseline = settledCount(objects, 0);
                before = objects.byClass();
            }
        }
        const int after = settledCount(objects, baseline);
        QVERIFY2(after <= baseline, qPrintable(QStringLiteral("%1 -> %2 live objects: %3")
                                                   .arg(baseline).arg(after).arg(LiveObjects::growth(before, objects.byClass()))));
    }
};

QTEST_MAIN(ModelRoundsTest)
#include "tst_model_rounds.moc"
