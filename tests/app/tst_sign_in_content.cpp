#include "ui/SignInContent.h"

#include <QTest>

Q_DECLARE_METATYPE(SignIn)
Q_DECLARE_METATYPE(SignInStart)
Q_DECLARE_METATYPE(SignInContent::Body)
Q_DECLARE_METATYPE(SignInContent::Action)

namespace {

SignInStart start(const QString &page, std::optional<QString> complete)
{
    SignInStart start;
    start.deviceCode = QStringLiteral("device-code");
    start.userCode = QStringLiteral("WDJB-MJHT");
    start.verificationURL = page;
    start.verificationURIComplete = std::move(complete);
    start.interval = 5;
    return start;
}

const QString page = QStringLiteral("https://panel.example/connect");
const QString gridwell = QStringLiteral("gridwell");

DeepLink link(std::optional<QString> client)
{
    return DeepLink{std::move(client)};
}

} // namespace

// What the sign-in window shows in each sign-in state: the header, the body and the buttons.
class SignInContentTest : public QObject
{
    Q_OBJECT

private slots:
    void headerAndBody_data()
    {
        QTest::addColumn<SignIn>("state");
        QTest::addColumn<bool>("hasAccounts");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<SignInContent::Body>("body");
        QTest::addColumn<QString>("text");

        const QString own = QStringLiteral("This computer joins your Network");
        const QString managed = QStringLiteral("Managed by Gridwell");
        const QString asking = QStringLiteral("Asking for a code\u2026");
        QTest::newRow("idle shows the asking line") << SignIn::idle() << false << "Sign in to Brellow" << own
                                                    << SignInContent::Body::progress << asking;
        QTest::newRow("starting") << SignIn::starting(std::nullopt) << false << "Sign in to Brellow" << own << SignInContent::Body::progress
                                  << asking;
        QTest::newRow("starting for a partner keeps the sign-in title")
            << SignIn::starting(gridwell) << false << "Sign in to Brellow" << managed << SignInContent::Body::progress << asking;
        QTest::newRow("connecting") << SignIn::connecting(std::nullopt) << true << "Sign in to Brellow" << own
                                    << SignInContent::Body::progress << "Approved. Connecting this computer\u2026";
        QTest::newRow("prefilled page") << SignIn::showingCode(start(page, page + QStringLiteral("#code=WDJB-MJHT")), std::nullopt) << false
                                        << "Sign in to Brellow" << own << SignInContent::Body::code
                                        << "The page that opened shows this code. Check that it matches, then approve.";
        QTest::newRow("typed page") << SignIn::showingCode(start(page, std::nullopt), gridwell) << false << "Sign in to Brellow" << managed
                                    << SignInContent::Body::code << "On the page that opened, sign in and enter this code.";
        QTest::newRow("complete page on another host is not prefilled")
            << SignIn::showingCode(start(page, QStringLiteral("https://elsewhere.example/connect#code=WDJB-MJHT")), std::nullopt) << false
            << "Sign in to Brellow" << own << SignInContent::Body::code << "On the page that opened, sign in and enter this code.";
        QTest::newRow("failed") << SignIn::failed(QStringLiteral("The sign-in was denied in the browser."), std::nullopt) << false
                                << "Sign in to Brellow" << own << SignInContent::Body::failure << "The sign-in was denied in the browser.";
        QTest::newRow("failed for a partner")
            << SignIn::failed(QStringLiteral("Brellow answered 503."), QStringLiteral("acme")) << false << "Sign in to Brellow"
            << "Managed by Acme" << SignInContent::Body::failure << "Brellow answered 503.";
        QTest::newRow("own link") << SignIn::confirming(link(std::nullopt)) << true << "Sign in to Brellow" << own
                                  << SignInContent::Body::confirmation
                                  << "A link asks to sign this computer in to Brellow. You approve it in your browser; nothing changes "
                                     "until you do.";
        QTest::newRow("partner link, first Network")
            << SignIn::confirming(link(gridwell)) << false << "Add a Network" << managed << SignInContent::Body::confirmation
            << "A link asks to connect this computer to a Network managed by Gridwell. You choose and approve it in Gridwell; nothing "
               "changes until you do.";
        QTest::newRow("partner link with other Networks")
            << SignIn::confirming(link(gridwell)) << true << "Add a Network" << managed << SignInContent::Body::confirmation
            << "A link asks to connect this computer to a Network managed by Gridwell. You choose and approve it in Gridwell; nothing "
               "changes until you do. Your other Networks stay signed in.";
    }

    void headerAndBody()
    {
        QFETCH(SignIn, state);
        QFETCH(bool, hasAccounts);
        const SignInContent content = signInContent(state, hasAccounts);
        QTEST(content.title, "title");
        QTEST(content.subtitle, "subtitle");
        QTEST(content.body, "body");
        QTEST(content.text, "text");
    }

    void buttons_data()
    {
        QTest::addColumn<SignIn>("state");
        QTest::addColumn<SignInContent::Action>("action");
        QTest::addColumn<QString>("actionTitle");
        QTest::addColumn<bool>("primary");
        QTest::addColumn<bool>("isDefault");

        QTest::newRow("idle: Cancel only") << SignIn::idle() << SignInContent::Action::none << "" << false << false;
        QTest::newRow("starting: Cancel only") << SignIn::starting(std::nullopt) << SignInContent::Action::none << "" << false << false;
        QTest::newRow("connecting: Cancel only") << SignIn::connecting(gridwell) << SignInContent::Action::none << "" << false << false;
        QTest::newRow("code: open the page again, not default")
            << SignIn::showingCode(start(page, std::nullopt), std::nullopt) << SignInContent::Action::openPageAgain
            << "Open the Page Again" << false << false;
        QTest::newRow("failed: a new code is primary and default")
            << SignIn::failed(QStringLiteral("x"), std::nullopt) << SignInContent::Action::getNewCode << "Get a New Code" << true << true;
        QTest::newRow("link: Continue is primary but Return does not confirm it")
            << SignIn::confirming(link(gridwell)) << SignInContent::Action::continueSignIn << "Continue" << true << false;
    }

    void buttons()
    {
        QFETCH(SignIn, state);
        const SignInContent content = signInContent(state, false);
        QTEST(content.action, "action");
        QTEST(content.actionTitle, "actionTitle");
        QTEST(content.actionPrimary, "primary");
        QTEST(content.actionIsDefault, "isDefault");
    }

    void codeBox_data()
    {
        QTest::addColumn<SignInStart>("start");
        QTest::addColumn<bool>("copyable");
        QTest::addColumn<QString>("waitingLine");

        QTest::newRow("prefilled: nothing to copy")
            << start(page, page + QStringLiteral("#code=WDJB-MJHT")) << false << "Waiting for approval at panel.example";
        QTest::newRow("typed: the code can be copied") << start(page, std::nullopt) << true << "Waiting for approval at panel.example";
        QTest::newRow("an unusable page shows its text as received")
            << start(QStringLiteral("ftp://panel.example/connect"), std::nullopt) << true << "Waiting for approval at ftp://panel.example/connect";
    }

    void codeBox()
    {
        QFETCH(SignInStart, start);
        const SignInContent content = signInContent(SignIn::showingCode(start, std::nullopt), false);
        QCOMPARE(content.code, QStringLiteral("WDJB-MJHT"));
        QTEST(content.codeCopyable, "copyable");
        QTEST(content.waitingLine, "waitingLine");
    }
};

QTEST_GUILESS_MAIN(SignInContentTest)
#include "tst_sign_in_content.moc"
