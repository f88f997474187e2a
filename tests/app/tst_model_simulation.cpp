// Seeded random runs of the real model over the real parts (panel-sim, engine-sim, the test
// keyring): each run is a sequence of user and world events with random gaps, and after every
// event, and every 100 ms between them, the invariants of the tunnel's ownership are checked.
//
//   tst_model_simulation                 the fixed seeds (CI)
//   tst_model_simulation --seed N        replays one run
//   BRELLOW_SIMULATE_SECONDS=S tst_model_simulation --fresh
//                                        new seeds for S seconds (scripts/simulate)
//
// A failing run prints its seed and its events.
#include "ModelRigTools.h"
#include "model/ControlGuards.h"
#include "secrets/KeychainError.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

#include <signal.h>

using namespace ModelRigTools;

namespace {

std::optional<quint32> replaySeed;
bool freshSeeds = false;

// The keyring, unavailable on demand (a locked or restarting keyring daemon).
class FlakyItems final : public SecretItems
{
public:
    explicit FlakyItems(std::shared_ptr<SecretItems> inner)
        : m_inner(std::move(inner))
    {
    }
    QStringList accounts() const override
    {
        check();
        return m_inner->accounts();
    }
    std::optional<QByteArray> read(const QString &key) const override
    {
        check();
        return m_inner->read(key);
    }
    void write(const QString &key, const QByteArray &bytes) override
    {
        check();
        m_inner->write(key, bytes);
    }
    void remove(const QString &key) override
    {
        check();
        m_inner->remove(key);
    }
    bool unavailable = false;

private:
    void check() const
    {
        if (unavailable)
            throw KeychainError(36, QStringLiteral("The keyring is locked."));
    }
    std::shared_ptr<SecretItems> m_inner;
};

// What the Qt side said that a run must not cause.
QStringList qtWarnings;
QtMessageHandler previousHandler = nullptr;

void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray category(context.category ? context.category : "default");
    if (type >= QtWarningMsg && !category.startsWith("app.brellow") && !message.startsWith(QLatin1String("QStandardPaths")))
        qtWarnings << QString::fromUtf8(category) + QStringLiteral(": ") + message;
    previousHandler(type, context, message);
}

class Run
{
public:
    explicit Run(quint32 seed)
        : m_seed(seed)
        , m_random(seed)
    {
    }

    // Empty when every invariant held; else what broke, with the events that led there.
    QString play()
    {
        if (!m_rig.ok)
            return QStringLiteral("the rig did not start");
        m_flaky = std::make_shared<FlakyItems>(m_rig.keyring);
        m_rig.storeOverride = m_flaky;
        m_rig.approvalTimeout = 3;
        m_rig.engineMessageTimeout = std::chrono::milliseconds(3000);
        m_rig.engineStartTimeout = std::chrono::milliseconds(4000);
        m_model = &m_rig.makeModel(stopBound);
        m_model->start();
        if (!QTest::qWaitFor([&] { return !m_model->startupTask().isRunning(); }, 20000))
            return QStringLiteral("start-up did not end");
        // The panel starts open: the status loop runs.
        m_model->startPolling();

        const int events = 30 + int(m_random.bounded(31));
        for (int i = 0; i < events && m_failure.isEmpty(); ++i) {
            act();
            const int gap = int(m_random.bounded(900));
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < gap && m_failure.isEmpty()) {
                QTest::qWait(100);
                check();
            }
        }
        if (m_failure.isEmpty())
            quieten();
        if (!m_failure.isEmpty())
            return QStringLiteral("seed %1: %2\nevents:\n  %3").arg(m_seed).arg(m_failure, m_events.join(QStringLiteral("\n  ")));
        return {};
    }

    int eventCount() const { return m_events.size(); }

private:
    static constexpr double stopBound = 2;

    void note(const QString &event) { m_events << event; }

    bool allowed(ControlGuards::Control control) const
    {
        return ControlGuards::isEnabled(control, ControlGuards::stateOf(*m_model));
    }

    std::optional<Account> pick() { return m_model->accounts().isEmpty() ? std::nullopt : std::optional(m_model->accounts().at(int(m_random.bounded(m_model->accounts().size())))); }

    void setSwitch(const char *name, const QJsonValue &value)
    {
        if (m_hung)
            return;
        m_rig.engine.control(QJsonObject{{QStringLiteral("set"), QJsonObject{{QString::fromLatin1(name), value}}}});
    }

    // Weighted towards what makes the tunnel change hands: Networks added and approved, the
    // tunnel connected, engines that do not stop or lack their privilege, sign-outs.
    void act()
    {
        using Control = ControlGuards::Control;
        if (m_keyringBack) {
            // The keyring is unavailable for one event at a time: long enough to fail what
            // runs, short enough that the run goes on.
            m_flaky->unavailable = false;
            m_keyringBack = false;
        }
        switch (m_random.bounded(25)) {
        case 0:
        case 1:
        case 2:
            note(QStringLiteral("connect"));
            if (allowed(Control::connectSwitch))
                m_model->setConnected(true);
            break;
        case 3:
            note(QStringLiteral("disconnect"));
            if (allowed(Control::connectSwitch))
                m_model->setConnected(false);
            break;
        case 4:
        case 5:
            if (const auto account = pick()) {
                note(QStringLiteral("switch to %1").arg(m_model->accounts().indexOf(*account)));
                if (allowed(Control::switchNetwork))
                    m_model->switchTo(account->id);
            }
            break;
        case 6:
        case 7:
        case 8:
            note(QStringLiteral("add a Network"));
            if (allowed(Control::addNetwork) && m_model->accounts().size() < 3)
                m_model->startSignIn(std::nullopt);
            break;
        case 9:
        case 10:
        case 11: {
            const int answer = int(m_random.bounded(4));
            note(QStringList{QStringLiteral("approve"), QStringLiteral("approve"), QStringLiteral("deny"), QStringLiteral("cancel")}.at(answer)
                 + QStringLiteral(" the sign-in"));
            if (!m_model->signIn().is(SignIn::Case::showingCode))
                break;
            const QString code = m_model->signIn().start()->userCode;
            if (answer < 2)
                m_rig.panel.approve(code);
            else if (answer == 2)
                m_rig.panel.deny(code);
            else
                m_model->cancelSignIn();
            break;
        }
        case 12:
        case 13:
            if (const auto account = pick()) {
                const bool active = account->id == m_model->activeID();
                note(QStringLiteral("sign out of %1").arg(m_model->accounts().indexOf(*account)));
                if (allowed(active ? Control::signOutOfActive : Control::signOutOfOther))
                    m_model->signOut(account->id);
            }
            break;
        case 14:
            note(m_model->isPolling() ? QStringLiteral("close the panel") : QStringLiteral("open the panel"));
            if (m_model->isPolling())
                m_model->stopPolling();
            else
                m_model->startPolling();
            break;
        case 15: {
            const int delay = int(m_random.bounded(3)) * 1500;
            note(QStringLiteral("engine answers starts after %1 ms").arg(delay));
            setSwitch("start_answer_delay_ms", delay);
            break;
        }
        case 16: {
            const int delay = int(m_random.bounded(3)) * 1000;
            note(QStringLiteral("engine answers the status after %1 ms").arg(delay));
            setSwitch("status_reply_delay_ms", delay);
            break;
        }
        case 17:
        case 18: {
            const bool ignore = m_random.bounded(3) != 0;
            note(ignore ? QStringLiteral("engine ignores stop") : QStringLiteral("engine stops when asked"));
            setSwitch("never_stop", ignore);
            break;
        }
        case 19:
            if (m_hung) {
                note(QStringLiteral("engine wakes up"));
                resume();
            } else {
                note(QStringLiteral("engine hangs on its next stop"));
                setSwitch("hang_on", QStringLiteral("stop"));
                m_hangAsked = true;
            }
            break;
        case 20:
        case 21:
            if (m_random.bounded(2) == 0) {
                note(QStringLiteral("engine loses its privilege"));
                setSwitch("needs_approval", true);
            } else {
                note(QStringLiteral("engine gets its privilege"));
                if (!m_hung)
                    m_rig.engine.control(QJsonObject{{QStringLiteral("grant"), true}});
            }
            break;
        case 22:
            note(QStringLiteral("engine restarted"));
            m_rig.engine.stopAll();
            m_hung = false;
            m_hangAsked = false;
            break;
        case 23:
            note(QStringLiteral("keyring briefly unavailable"));
            m_flaky->unavailable = true;
            m_keyringBack = true;
            break;
        default:
            note(QStringLiteral("wait"));
            QTest::qWait(int(m_random.bounded(1500)));
            break;
        }
    }

    void resume()
    {
        for (const qint64 pid : m_rig.engine.hungPids())
            ::kill(pid_t(pid), SIGCONT);
        m_hung = false;
    }

    // What the engine runs, asked on a line of the test's own; nothing while it is hung or gone.
    std::optional<QJsonObject> engineHello()
    {
        if (m_hangAsked && !m_rig.engine.hungPids().isEmpty())
            m_hung = true;
        if (m_hung)
            return std::nullopt;
        const QJsonObject hello = m_rig.engine.request({{"op", "hello"}}, 1000);
        if (hello.isEmpty())
            return std::nullopt;
        return hello;
    }

    // The address engine-sim gives the device `id` (see its status document).
    static QString addressOf(const QString &deviceID)
    {
        const QByteArray digest = QCryptographicHash::hash(deviceID.toUtf8(), QCryptographicHash::Sha256);
        return QStringLiteral("100.64.%1.%2").arg(quint8(digest.at(0))).arg(quint8(digest.at(1)) | 1);
    }

    void fail(const QString &what)
    {
        if (m_failure.isEmpty())
            m_failure = what;
    }

    void check()
    {
        // No Account's record holds what another Account's tunnel reported.
        if (!m_flaky->unavailable) {
            for (const Account &account : AccountStore(m_rig.keyring).load()) {
                if (account.address && !account.address->isEmpty() && *account.address != addressOf(account.deviceID))
                    fail(QStringLiteral("the record of %1 holds the address %2 of another Account's tunnel").arg(account.title(), *account.address));
            }
        }
        // Every operation on the tunnel ends within its bounds.
        if (m_model->queue().runningFor() > 45000)
            fail(QStringLiteral("an operation on the tunnel has been running for %1 ms").arg(m_model->queue().runningFor()));

        const std::optional<QJsonObject> hello = engineHello();
        const int status = hello ? hello->value(QStringLiteral("status")).toInt() : 1;
        const QString device = hello ? hello->value(QStringLiteral("device")).toString() : QString();
        // The tunnel never runs long with the credentials of an Account that is not listed.
        const bool running = status >= 2 && status <= 4;
        const bool listed = std::any_of(m_model->accounts().cbegin(), m_model->accounts().cend(),
                                        [&](const Account &account) { return account.deviceID == device; });
        if (running && !listed && !m_model->signIn().is(SignIn::Case::connecting)) {
            if (!m_unlisted.isValid())
                m_unlisted.start();
            else if (m_unlisted.elapsed() > 12000)
                fail(QStringLiteral("the tunnel ran for %1 ms with the credentials of an Account not listed").arg(m_unlisted.elapsed()));
        } else {
            m_unlisted.invalidate();
        }
        // "Connected" only for the Account whose tunnel runs (twice in a row: events may be on
        // their way).
        const std::optional<Account> active = m_model->activeAccount();
        if (m_model->isConnected() && hello && status == 3 && active && device != active->deviceID) {
            if (++m_wrongOwner >= 3)
                fail(QStringLiteral("%1 is shown connected while the tunnel runs for another device").arg(active->title()));
        } else {
            m_wrongOwner = 0;
        }
        if (!qtWarnings.isEmpty())
            fail(QStringLiteral("Qt warned: ") + qtWarnings.join(QStringLiteral("; ")));
    }

    // The world goes quiet; the model must come to rest.
    void quieten()
    {
        note(QStringLiteral("(the world goes quiet)"));
        resume();
        m_hangAsked = false;
        m_flaky->unavailable = false;
        setSwitch("hang_on", QString());
        setSwitch("never_stop", false);
        setSwitch("start_answer_delay_ms", 0);
        setSwitch("status_reply_delay_ms", 0);
        m_rig.engine.control(QJsonObject{{QStringLiteral("grant"), true}});
        if (m_model->signIn().is(SignIn::Case::showingCode))
            m_model->cancelSignIn();
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 60000 && m_failure.isEmpty()) {
            QTest::qWait(100);
            check();
            const bool signInAtRest = m_model->signIn().is(SignIn::Case::idle) || m_model->signIn().is(SignIn::Case::failed);
            if (m_model->queue().isIdle() && signInAtRest && !m_unlisted.isValid())
                return;
            if (m_model->signIn().is(SignIn::Case::showingCode))
                m_model->cancelSignIn();
        }
        fail(QStringLiteral("the model did not come to rest within 60 s of the world going quiet"));
    }

    quint32 m_seed;
    QRandomGenerator m_random;
    ModelRig m_rig;
    std::shared_ptr<FlakyItems> m_flaky;
    AppModel *m_model = nullptr;
    QStringList m_events;
    QString m_failure;
    bool m_hung = false;
    bool m_hangAsked = false;
    bool m_keyringBack = false;
    QElapsedTimer m_unlisted;
    int m_wrongOwner = 0;
};

} // namespace

class ModelSimulationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString problem = KeyringTools::keyringProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        previousHandler = qInstallMessageHandler(recordWarnings);
    }

    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }

    void runs_data()
    {
        QTest::addColumn<quint32>("seed");
        if (replaySeed) {
            QTest::newRow("replay") << *replaySeed;
            return;
        }
        if (freshSeeds)
            return;
        // Fixed seeds, each a run that once found a fault in the tunnel's ownership.
        for (const quint32 seed : {1u, 2u, 3u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }

    void runs()
    {
        QFETCH(quint32, seed);
        qtWarnings.clear();
        Run run(seed);
        const QString failure = run.play();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // New seeds for as long as BRELLOW_SIMULATE_SECONDS says (scripts/simulate).
    void freshRuns()
    {
        if (!freshSeeds)
            QSKIP("only with --fresh");
        const qint64 seconds = qEnvironmentVariableIntValue("BRELLOW_SIMULATE_SECONDS");
        QElapsedTimer spent;
        spent.start();
        int runs = 0;
        int events = 0;
        while (spent.elapsed() < std::max<qint64>(seconds, 1) * 1000) {
            const quint32 seed = QRandomGenerator::system()->generate();
            qtWarnings.clear();
            Run run(seed);
            const QString failure = run.play();
            ++runs;
            events += run.eventCount();
            qInfo("simulation: seed %u, %d events, %s", seed, run.eventCount(), failure.isEmpty() ? "held" : "FAILED");
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
        qInfo("simulation: %d runs, %d events, %lld s", runs, events, spent.elapsed() / 1000);
    }
};

int main(int argc, char **argv)
{
    QList<char *> arguments;
    for (int i = 0; i < argc; ++i) {
        if (qstrcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            replaySeed = QByteArray(argv[++i]).toUInt();
        } else if (qstrcmp(argv[i], "--fresh") == 0) {
            freshSeeds = true;
        } else {
            arguments << argv[i];
        }
    }
    QCoreApplication app(argc, argv);
    ModelSimulationTest test;
    return QTest::qExec(&test, int(arguments.size()), arguments.data());
}

#include "tst_model_simulation.moc"
