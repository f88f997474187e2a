#include "BuildSettings.h"
#include "CoTest.h"
#include "EngineSim.h"
#include "accounts/AccountError.h"
#include "platform/LinuxTunnelPlatform.h"
#include "tunnel/AccountSwitch.h"
#include "tunnel/TunnelController.h"
#include "tunnel/TunnelOptions.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

namespace {

Account account(const QString &id, const QString &panelURL, bool ownState)
{
    Account a;
    a.id = id;
    a.panelURL = panelURL;
    a.deviceID = QStringLiteral("device-") + id.left(4);
    a.deviceToken = QStringLiteral("token-") + id.left(4);
    a.created = QDateTime::currentDateTimeUtc();
    a.ownState = ownState;
    return a;
}

const QString trusted = QStringLiteral("https://panel.brellow.app");
const QString current = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
const QString target = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");

using TestSupport::Outcome;
using TestSupport::failureOf;

// The error's user text, with the AccountError case when it is one.
std::pair<std::optional<AccountError::Code>, QString> describe(const Outcome &outcome)
{
    try {
        if (outcome.error)
            std::rethrow_exception(outcome.error);
    } catch (const AccountError &error) {
        return {error.code(), error.description()};
    } catch (const AppError &error) {
        return {std::nullopt, error.description()};
    }
    return {std::nullopt, QString()};
}

} // namespace

class TunnelAccountSwitchTest : public QObject
{
    Q_OBJECT

private slots:
    void switchMovesTheTunnelOrLeavesItAlone_data()
    {
        QTest::addColumn<QString>("targetPanel");
        QTest::addColumn<QStringList>("extraPanels");
        QTest::addColumn<QJsonObject>("switchesAfterStart");
        QTest::addColumn<std::optional<AccountError::Code>>("accountError");
        QTest::addColumn<QString>("text");
        QTest::addColumn<VPNStatus>("finalStatus");

        using Code = std::optional<AccountError::Code>;
        const QString untrusted = QStringLiteral("https://panel.evil.example");
        QTest::newRow("trusted Panel: stopped, then started for the target")
            << trusted << QStringList() << QJsonObject() << Code() << QString() << VPNStatus::connected;
        QTest::newRow("extra Panel trusted by the caller")
            << QStringLiteral("https://panel.self-hosted.example") << QStringList{QStringLiteral("https://panel.self-hosted.example")}
            << QJsonObject() << Code() << QString() << VPNStatus::connected;
        QTest::newRow("untrusted Panel: refused, tunnel left running")
            << untrusted << QStringList() << QJsonObject() << Code(AccountError::Code::panelNotAllowed)
            << AccountError::panelNotAllowed(untrusted).description() << VPNStatus::connected;
        QTest::newRow("start error passes through unchanged")
            << trusted << QStringList() << QJsonObject{{"refuse_start", "the target's Network is full"}} << Code()
            << QStringLiteral("the target's Network is full") << VPNStatus::disconnected;
    }

    void switchMovesTheTunnelOrLeavesItAlone()
    {
        QFETCH(QString, targetPanel);
        QFETCH(QStringList, extraPanels);
        QFETCH(QJsonObject, switchesAfterStart);
        QFETCH(std::optional<AccountError::Code>, accountError);
        QFETCH(QString, text);
        QFETCH(VPNStatus, finalStatus);

        EngineSim sim;
        sim.exportEnvironment();
        QTemporaryDir config;
        TunnelController controller(std::make_unique<LinuxTunnelPlatform>(
            EngineSettings{QString::fromUtf8(BuildSettings::engineIdentifier), EngineSim::executable(), sim.socketPath()},
            config.path() + QStringLiteral("/tunnel.json")));

        const Account from = account(current, trusted, false);
        const Account to = account(target, targetPanel, true);
        const QList<Account> all{from, to};
        TestSupport::await(controller.start(TunnelOptions::connect(from, all)));
        QTRY_COMPARE(controller.status(), VPNStatus::connected);
        if (!switchesAfterStart.isEmpty())
            QVERIFY(sim.control({{"set", switchesAfterStart}}));

        const auto [code, description] =
            describe(TestSupport::await(failureOf(AccountSwitch::perform(to, all, &controller, QStringLiteral("desk"), extraPanels))));
        QCOMPARE(code, accountError);
        QCOMPARE(description, text);
        QTRY_COMPARE(controller.status(), finalStatus);

        const QJsonArray starts = sim.received().value("starts").toArray();
        if (accountError == AccountError::Code::panelNotAllowed) {
            QCOMPARE(sim.count(QStringLiteral("stop")), 0); // the tunnel was not touched
            QCOMPARE(starts.size(), 1);
        } else if (text.isEmpty()) {
            QCOMPARE(sim.count(QStringLiteral("stop")), 1);
            QCOMPARE(starts.size(), 2);
            QJsonObject expected;
            const StartOptions options = TunnelOptions::connect(to, all, QStringLiteral("desk"));
            for (auto it = options.cbegin(); it != options.cend(); ++it)
                expected.insert(it.key(), it.value());
            QCOMPARE(starts.last().toObject(), expected);
        }
    }

    void tunnelThatDoesNotStopFailsWithStillRunning()
    {
        EngineSim sim;
        sim.exportEnvironment();
        sim.setSwitches({{"never_stop", true}});
        QTemporaryDir config;
        TunnelController controller(std::make_unique<LinuxTunnelPlatform>(
            EngineSettings{QString::fromUtf8(BuildSettings::engineIdentifier), EngineSim::executable(), sim.socketPath()},
            config.path() + QStringLiteral("/tunnel.json")));
        const Account from = account(current, trusted, false);
        const Account to = account(target, trusted, true);
        TestSupport::await(controller.start(TunnelOptions::connect(from, {from, to})));
        QTRY_COMPARE(controller.status(), VPNStatus::connected);

        // Waits the whole 15 s bound, then gives up without starting anything.
        const auto [code, description] =
            describe(TestSupport::await(failureOf(AccountSwitch::perform(to, {from, to}, &controller, std::nullopt, {}))));
        QCOMPARE(code, std::optional(AccountError::Code::stillRunning));
        QCOMPARE(description, AccountError::stillRunning().description());
        QCOMPARE(sim.received().value("starts").toArray().size(), 1);
        QCOMPARE(controller.status(), VPNStatus::connected);
    }
};

QTEST_GUILESS_MAIN(TunnelAccountSwitchTest)
#include "tst_tunnel_account_switch.moc"
