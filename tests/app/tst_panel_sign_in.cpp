/*
 * Checks the sign-in part of the panel at view-model level, with no QML loaded. Each test turns an
 * AppModel::Sample into a model with sampleModel, builds a PanelViewModel on it with a null
 * updater and the hooks of an Outside, then reads the getters of its sections. The data functions
 * carry the states and the expected values, and the test of the same name runs once per row.
 * Nothing is clicked or changed after construction, so what is tested is the state the view model
 * derives from the model it is given.
 */
#include "PanelRig.h"
#include <QTest>

// The panel's sign-in block and prompt against the real model: the words of each sign-in
// state, the rule under the block, and the prompt without an Account.
class PanelSignInTest : public QObject
{
    Q_OBJECT

private slots:
    // The rule under the sign-in block: only with a section below it; otherwise the commands'
    // rule follows at once and one rule is drawn, not two.
    void signInRule_data()
    {
        QTest::addColumn<AppModel::Sample>("sample");
        QTest::addColumn<bool>("rule");
        // A default Sample has no Account and no sign-in, so setting signIn alone gives a first
        // sign-in with no section under the block. connectedHome() brings a Network, which puts
        // the connect row there.
        AppModel::Sample first;
        first.signIn = SignIn::starting(std::nullopt);
        QTest::newRow("first sign-in: nothing below") << first << false;
        AppModel::Sample adding = connectedHome();
        adding.signIn = SignIn::showingCode(SampleData::typedStart(), std::nullopt);
        QTest::newRow("adding a Network: the connect row below") << adding << true;
        QTest::newRow("no sign-in: no block, no rule") << connectedHome() << false;
        QTest::newRow("signed out: the prompt, no rule") << AppModel::Sample{} << false;
    }

    void signInRule()
    {
        QFETCH(AppModel::Sample, sample);
        const auto model = sampleModel(sample);
        // Declared before the panel, which is given its hooks, so that it is destroyed after the
        // panel.
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QTEST(panel.signIn()->signInRuleShown(), "rule");
    }

    void signInBlock_data()
    {
        QTest::addColumn<SignIn>("signIn");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("copyable");
        QTest::addColumn<QString>("message");

        // The two samples differ in how the code is used: on the prefilled page it is only
        // compared, so the title says to check it and it is not copyable; the typed one is.
        // Expected hosts and codes are read from the samples, so new sample data does not break
        // the rows.
        const SignInStart prefilled = SampleData::prefilledStart();
        const SignInStart typed = SampleData::typedStart();
        const QString waiting = QStringLiteral("Waiting for approval at ") + prefilled.host();
        // The client value of the link decides the title: gridwell appears there as Gridwell,
        // while the link without a client below asks to sign this computer in. The parse result is
        // dereferenced at once, so a link added here must be one that DeepLink::parse accepts.
        QTest::newRow("link of a partner")
            << SignIn::confirming(*DeepLink::parse(QUrl(QStringLiteral("brellow://sign-in?client=gridwell")))) << "confirming"
            << "A link asks to add a Network managed by Gridwell" << "Continue in the window that opened." << "" << false << "";
        QTest::newRow("plain link") << SignIn::confirming(*DeepLink::parse(QUrl(QStringLiteral("brellow://sign-in")))) << "confirming"
                                    << "A link asks to sign this computer in" << "Continue in the window that opened." << "" << false << "";
        QTest::newRow("starting") << SignIn::starting(std::nullopt) << "starting" << "" << "Asking for a code…" << "" << false << "";
        QTest::newRow("code on a prefilled page") << SignIn::showingCode(prefilled, std::nullopt) << "showingCode"
                                                  << "Check the code, then approve in the browser" << waiting << prefilled.userCode
                                                  << false << "";
        QTest::newRow("code to type") << SignIn::showingCode(typed, std::nullopt) << "showingCode" << "Enter this code in the browser"
                                      << QStringLiteral("Waiting for approval at ") + typed.host() << typed.userCode << true << "";
        QTest::newRow("connecting") << SignIn::connecting(std::nullopt) << "connecting" << ""
                                    << "Approved. Connecting this computer…" << "" << false << "";
        // A failure fills only the message; title, line and code stay empty.
        QTest::newRow("failed") << SignIn::failed(QStringLiteral("The code expired."), std::nullopt) << "failed" << "" << "" << ""
                                << false << "The code expired.";
    }

    void signInBlock()
    {
        QFETCH(SignIn, signIn);
        AppModel::Sample sample;
        sample.signIn = signIn;
        const auto model = sampleModel(sample);
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        // With no Account, a sign-in in any of these states takes the place of the prompt, so the
        // two are checked as a pair.
        QVERIFY(panel.signIn()->signInBlockShown());
        QVERIFY(!panel.signIn()->signInPromptShown());
        QTEST(panel.signIn()->signInCase(), "kind");
        QTEST(panel.signIn()->signInTitle(), "title");
        QTEST(panel.signIn()->signInLine(), "line");
        QTEST(panel.signIn()->signInCode(), "code");
        QTEST(panel.signIn()->signInCodeCopyable(), "copyable");
        QTEST(panel.signIn()->signInMessage(), "message");
    }

    // Which parts of the block show in each state: the line alone, the line beside a spinner,
    // the code with the page's line, the failure; and which buttons.
    void signInBlockParts_data()
    {
        QTest::addColumn<SignIn>("signIn");
        QTest::addColumn<QStringList>("parts");

        // Order matters, because QStringList equality compares position by position: each list
        // must name its parts in the order used by signInBlockParts. For a failure that is
        // failureShown, buttonsShown, newCodeShown, cancelShown.
        const QStringList link{"lineShown", "buttonsShown", "showWindowShown"};
        const QStringList progress{"progressShown"};
        const QStringList code{"codeShown", "buttonsShown", "cancelShown", "openPageShown"};
        QTest::newRow("link") << SignIn::confirming(*DeepLink::parse(QUrl(QStringLiteral("brellow://sign-in")))) << link;
        QTest::newRow("starting") << SignIn::starting(std::nullopt) << progress;
        QTest::newRow("code on a prefilled page") << SignIn::showingCode(SampleData::prefilledStart(), std::nullopt) << code;
        QTest::newRow("code to type") << SignIn::showingCode(SampleData::typedStart(), std::nullopt) << code;
        QTest::newRow("connecting") << SignIn::connecting(std::nullopt) << progress;
        QTest::newRow("failed") << SignIn::failed(QStringLiteral("The code expired."), std::nullopt)
                                << QStringList{"failureShown", "buttonsShown", "newCodeShown", "cancelShown"};
    }

    void signInBlockParts()
    {
        QFETCH(SignIn, signIn);
        AppModel::Sample sample;
        sample.signIn = signIn;
        const auto model = sampleModel(sample);
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        // All these parts are asked, not just the expected ones, so a part that shows when it
        // should not ends up in the result and fails the comparison. A new part has to be added
        // here to be covered.
        const QStringList every{"lineShown",      "progressShown", "codeShown",    "failureShown", "buttonsShown",
                                "showWindowShown", "newCodeShown",  "cancelShown", "openPageShown"};
        QStringList shown;
        for (const QString &part : every) {
            const QVariant value = panel.signIn()->property(qPrintable(part));
            // property() returns an invalid QVariant for an unknown name, and toBool() would turn
            // that into false. Without this check a renamed property would pass as a hidden part.
            QVERIFY2(value.isValid(), qPrintable(part));
            if (value.toBool())
                shown << part;
        }
        QTEST(shown, "parts");
    }

    // No Account and no sign-in: the brand, the prompt and its error, and nothing of a Network.
    void promptWithoutAccounts_data()
    {
        QTest::addColumn<AppModel::Sample>("sample");
        QTest::addColumn<bool>("prompt");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("enabled");

        AppModel::Sample idle;
        QTest::newRow("idle") << idle << true << "" << true;
        AppModel::Sample failedBefore;
        failedBefore.error = QStringLiteral("Cannot reach Brellow.");
        QTest::newRow("idle after an error") << failedBefore << true << "Cannot reach Brellow." << true;
        // The copy keeps the earlier error: both notices still return its text while the sign-in
        // runs, although the prompt is hidden and disabled.
        AppModel::Sample running = failedBefore;
        running.signIn = SignIn::starting(std::nullopt);
        QTest::newRow("sign-in running: no prompt, no error above it") << running << false << "Cannot reach Brellow." << false;
    }

    void promptWithoutAccounts()
    {
        QFETCH(AppModel::Sample, sample);
        QFETCH(bool, prompt);
        const auto model = sampleModel(sample);
        Outside outside;
        PanelViewModel panel(*model, nullptr, outside.hooks());
        QCOMPARE(panel.signIn()->signInPromptShown(), prompt);
        QCOMPARE(panel.signIn()->signInBlockShown(), !prompt);
        QTEST(panel.signIn()->promptNotice(), "error");
        QTEST(panel.connection()->errorNotice(), "error");
        QTEST(panel.signIn()->promptEnabled(), "enabled");
        QCOMPARE(panel.signIn()->promptTitle(), QStringLiteral("Sign this computer in to your Network"));
        QCOMPARE(panel.signIn()->promptText(),
                 QStringLiteral("This computer gets a private address and reaches your Devices and Services directly. "
                                "The rest of your internet stays as it is."));
        // These hold for every row: without an Account neither an earlier error nor a running
        // sign-in brings up a section of a Network, not even the skeleton.
        QVERIFY(!panel.connection()->networkShown());
        QVERIFY(!panel.lists()->thisRowShown());
        QVERIFY(!panel.lists()->listsShown());
        QVERIFY(!panel.lists()->skeletonShown());
        QVERIFY(!panel.commands()->consoleShown());
        QCOMPARE(panel.accounts()->signOutActiveTitle(), QString());
    }
};

QTEST_MAIN(PanelSignInTest)
#include "tst_panel_sign_in.moc"
