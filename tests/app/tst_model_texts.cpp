/*
 * Pins down the exact text that userMessage makes from an exception, and the version strings that
 * SystemInfo derives from a kernel release and from the build settings. The first two tests are
 * table-driven: Qt Test pairs a slot with the one of the same name ending in _data and runs it
 * once per row, so a new case needs only a new row. No model, engine or panel is started, and a
 * main without a GUI is enough. Rewording a sentence for the user means changing its row here too.
 */
#include "accounts/AccountError.h"
#include "async/Errors.h"
#include "model/SystemInfo.h"
#include "model/UserMessage.h"
#include "panel/PanelProblem.h"
#include "secrets/KeychainError.h"
#include "tunnel/TunnelController.h"

#include "BuildSettings.h"

#include <QTest>

// The sentences and version texts the model derives.
class ModelTextsTest : public QObject
{
    Q_OBJECT

private slots:
    void userMessageByErrorType_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("sentence");
        // Generic on purpose: make_exception_ptr stores a copy under the argument's static type,
        // so the concrete error type survives for userMessage to tell apart.
        const auto ptr = [](auto error) { return std::make_exception_ptr(error); };
        const QString unreachable = QStringLiteral("Cannot reach Brellow. Check your internet connection and try again.");
        // With an empty title and no detail, the sentence falls back to the status number.
        QTest::newRow("problem, status only") << ptr(PanelProblem(503, QStringLiteral("service_unavailable"), QString(), std::nullopt))
                                              << "Brellow answered 503.";
        QTest::newRow("problem with a title") << ptr(PanelProblem(400, QStringLiteral("x"), QStringLiteral("Bad code"), std::nullopt))
                                              << "Bad code";
        // A detail that is present but empty still wins over the title, so the result is an empty
        // sentence and not "Bad code". Only std::nullopt counts as having no detail.
        QTest::newRow("problem with an empty detail")
            << ptr(PanelProblem(400, QStringLiteral("x"), QStringLiteral("Bad code"), QString())) << "";
        // Five network codes share one sentence; the bad server response below keeps its own
        // description.
        QTest::newRow("not connected") << ptr(NetworkError(NetworkError::Code::notConnected)) << unreachable;
        QTest::newRow("cannot find host") << ptr(NetworkError(NetworkError::Code::cannotFindHost)) << unreachable;
        QTest::newRow("cannot connect") << ptr(NetworkError(NetworkError::Code::cannotConnect)) << unreachable;
        QTest::newRow("timed out") << ptr(NetworkError(NetworkError::Code::timedOut)) << unreachable;
        QTest::newRow("connection lost") << ptr(NetworkError(NetworkError::Code::connectionLost)) << unreachable;
        QTest::newRow("bad server response")
            << ptr(NetworkError(NetworkError::Code::badServerResponse)) << NetworkError(NetworkError::Code::badServerResponse).description();
        // Both domains used here give the same prefix, followed by the error's own text.
        QTest::newRow("engine refused") << ptr(TunnelError(TunnelError::Domain::vpn, QStringLiteral("no route")))
                                        << "The tunnel engine did not start: no route";
        QTest::newRow("activation failed") << ptr(TunnelError(TunnelError::Domain::systemExtension, QStringLiteral("missing")))
                                           << "The tunnel engine did not start: missing";
        // The flag picks the sentence: true asks the user to grant the privilege, false reports
        // only that time ran out.
        QTest::newRow("start gave up waiting for the privilege")
            << ptr(ActivationTimedOut(true))
            << QStringLiteral("Allow Brellow's tunnel engine to manage the network: click Allow and enter an "
                              "administrator's password.");
        QTest::newRow("start gave up waiting for the engine") << ptr(ActivationTimedOut(false))
                                                              << "The tunnel engine did not get ready in time.";
        QTest::newRow("account error") << ptr(AccountError::stillRunning())
                                       << "The tunnel of the current Network did not stop, so Brellow did not switch.";
        QTest::newRow("keychain") << ptr(KeychainError(7, QStringLiteral("The keyring is locked."))) << "The keyring is locked.";
        // An unrelated std::exception shows its what() text; a thrown int has none, hence the
        // fixed sentence in the next row.
        QTest::newRow("foreign exception") << ptr(std::runtime_error("disk full")) << "disk full";
        QTest::newRow("not an exception") << std::make_exception_ptr(42) << "An unknown error occurred.";
    }

    void userMessageByErrorType()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, sentence);
        QCOMPARE(userMessage(error), sentence);
    }

    void osVersionText_data()
    {
        QTest::addColumn<QString>("release");
        QTest::addColumn<QString>("text");
        // A zero patch is dropped along with the suffix, so 6.1.0-18-amd64 gives 6.1, while
        // 5.15.3-arch1 keeps its 3.
        QTest::newRow("patch zero") << "6.1.0-18-amd64" << "6.1";
        QTest::newRow("patch") << "5.15.3-arch1" << "5.15.3";
        QTest::newRow("no patch") << "6.8" << "6.8";
        // The parts come out as numbers, not as copied text.
        QTest::newRow("leading zeros") << "06.01.02" << "6.1.2";
        QTest::newRow("not a version") << "unknown" << "";
        // Major and minor are both required; otherwise the text is empty.
        QTest::newRow("major only") << "6" << "";
    }

    void osVersionText()
    {
        QFETCH(QString, release);
        QFETCH(QString, text);
        QCOMPARE(SystemInfo::osVersionText(release), text);
    }

    void versionsOfThisBuild()
    {
        QCOMPARE(SystemInfo::appVersion(), QString::fromLatin1(BuildSettings::shortVersion));
        QCOMPARE(SystemInfo::versionLine(),
                 QString::fromLatin1(BuildSettings::shortVersion) + QStringLiteral(" (") + QString::fromLatin1(BuildSettings::buildNumber) + u')');
        // The host name depends on the machine, so only its presence can be checked.
        QVERIFY(!SystemInfo::hostName().isEmpty());
        QCOMPARE(SystemInfo::osFamily(), QStringLiteral("linux"));
    }
};

// Makes the type known to Qt's meta-type system, through which the error column is stored and
// fetched. The macro must stand at namespace scope, outside the class.
Q_DECLARE_METATYPE(std::exception_ptr)
QTEST_GUILESS_MAIN(ModelTextsTest)
#include "tst_model_texts.moc"
