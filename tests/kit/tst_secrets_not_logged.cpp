// A whole sign-in (start, polls, approval, credentials, device removal) with every debug
// category switched on, in this process and in panel-sim: none of the device code, the auth
// key or the device token may appear in any line either of them logs.
#include "panel/NetworkTransport.h"
#include "panel/PanelClient.h"
#include "panel/SignInPoller.h"

#include "PanelSim.h"

#include <QLoggingCategory>
#include <QProcessEnvironment>
#include <QTest>
#include <QTimer>

namespace {

Q_LOGGING_CATEGORY(lcCanary, "brellow.test.canary")

QStringList captured;

void capture(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    captured.append(QString::fromLatin1(context.category ? context.category : "") + u' ' + message);
}

} // namespace

class SecretsNotLoggedTest : public QObject
{
    Q_OBJECT

    PanelSim sim{{QStringLiteral("--verbose")}};
    QtMessageHandler previousHandler = nullptr;

private slots:
    void initTestCase()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
        QVERIFY2(sim.start(environment), qPrintable(sim.errorString()));
        QVERIFY(sim.configure(1, 600));
    }

    void wholeSignInLogsNoSecret()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        captured.clear();
        previousHandler = qInstallMessageHandler(capture);
        qCDebug(lcCanary) << "debug capture is on";

        const PanelClient client(sim.baseURL(), std::make_shared<NetworkTransport>());
        const DeviceInfo device(QStringLiteral("workstation"), QStringLiteral("linux"), QStringLiteral("1.0"),
                                std::nullopt, QStringLiteral("6.1"));
        std::optional<SignInStart> start;
        std::optional<SignInOutcome> outcome;
        std::exception_ptr failure;
        try {
            start = awaitRethrowing(client.startSignIn(device));
            // Approved while the poller waits, so that it sees "authorization_pending" first.
            QTimer::singleShot(1500, [&] { sim.approve(start->userCode); });
            CancelToken token;
            outcome = awaitRethrowing(SignInPoller::wait(
                *start, [&](QString code) { return client.pollToken(code, token); }, SignInPoller::taskSleep(token),
                SignInPoller::systemNow, token));
            if (outcome->credentials())
                awaitRethrowing(client.removeDevice(outcome->credentials()->deviceToken));
        } catch (...) {
            failure = std::current_exception();
        }
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previousHandler);
        sim.stop();

        QVERIFY2(!failure, "the sign-in failed");
        QVERIFY(start);
        QVERIFY(outcome && outcome->credentials());
        QVERIFY(sim.output().contains("POST /api/v1/device-sign-ins/token -> 400"));
        QVERIFY(sim.output().contains("DELETE /api/v1/engine/device -> 204"));
        QVERIFY(captured.join(u'\n').contains(QStringLiteral("debug capture is on")));

        const QString ours = captured.join(u'\n');
        const QString theirs = QString::fromUtf8(sim.output());
        const QList<QPair<const char *, QString>> secrets{
            {"device code", start->deviceCode},
            {"auth key", outcome->credentials()->authKey},
            {"device token", outcome->credentials()->deviceToken},
        };
        for (const auto &[name, secret] : secrets) {
            QVERIFY2(secret.size() >= 16, name);
            QVERIFY2(!ours.contains(secret), qPrintable(QStringLiteral("%1 in this process's log").arg(name)));
            QVERIFY2(!theirs.contains(secret), qPrintable(QStringLiteral("%1 in panel-sim's output").arg(name)));
        }
    }
};

QTEST_GUILESS_MAIN(SecretsNotLoggedTest)
#include "tst_secrets_not_logged.moc"
