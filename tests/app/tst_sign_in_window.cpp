#include "ModelRig.h"
#include "LogCapture.h"
#include "ViewProbe.h"

#include "ui/SignInViewModel.h"
#include "ui/SignInWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>
#include <QTest>

Q_DECLARE_METATYPE(SignIn)

using ViewProbe::accessibleName;
using ViewProbe::item;
using ViewProbe::shown;
using ViewProbe::text;

namespace {

SignInStart sampleStart(bool prefilled)
{
    SignInStart start;
    start.userCode = QStringLiteral("WDJB-MJHT");
    start.verificationURL = QStringLiteral("https://panel.example/connect");
    if (prefilled)
        start.verificationURIComplete = start.verificationURL + QStringLiteral("#code=WDJB-MJHT");
    start.interval = 5;
    return start;
}

QQuickView *shownWindow(const SignInWindow &window)
{
    return static_cast<QQuickView *>(window.window());
}

} // namespace

// The sign-in window: its view in every state of a sign-in, and the window itself driven by the
// model through whole sign-ins against panel-sim and engine-sim.
class SignInWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QAccessible::setActive(true);
        const QString problem = KeyringTools::keyringProblem();
        if (!problem.isEmpty())
            QFAIL(qPrintable(QStringLiteral("no keyring: ") + problem));
    }

    void viewOfEveryState_data()
    {
        QTest::addColumn<SignIn>("state");
        QTest::addColumn<bool>("hasAccounts");
        QTest::addColumn<QStringList>("shownItems");
        QTest::addColumn<QStringList>("hiddenItems");
        QTest::addColumn<QStringList>("texts");

        const QStringList all{"progress", "sentence", "codeWell", "copyButton", "waiting", "failure", "actionButton", "primaryButton"};
        const auto hidden = [&all](const QStringList &shown) {
            QStringList rest = all;
            for (const QString &name : shown)
                rest.removeAll(name);
            return rest;
        };
        QStringList shownItems{"progress"};
        QTest::newRow("starting") << SignIn::starting(std::nullopt) << false << shownItems << hidden(shownItems)
                                  << QStringList{"Sign in to Brellow", "This computer joins your Network", "Asking for a code\u2026", "Cancel"};
        QTest::newRow("connecting") << SignIn::connecting(std::nullopt) << false << shownItems << hidden(shownItems)
                                    << QStringList{"Approved. Connecting this computer\u2026", "Cancel"};
        shownItems = QStringList{"sentence", "codeWell", "waiting", "actionButton"};
        QTest::newRow("prefilled code: no Copy") << SignIn::showingCode(sampleStart(true), std::nullopt) << false << shownItems
                                                 << hidden(shownItems)
                                                 << QStringList{"The page that opened shows this code. Check that it matches, then approve.",
                                                                "WDJB-MJHT", "Waiting for approval at panel.example", "Cancel",
                                                                "Open the Page Again"};
        shownItems = QStringList{"sentence", "codeWell", "copyButton", "waiting", "actionButton"};
        QTest::newRow("typed code: Copy") << SignIn::showingCode(sampleStart(false), std::nullopt) << false << shownItems << hidden(shownItems)
                                          << QStringList{"On the page that opened, sign in and enter this code.", "WDJB-MJHT", "Copy"};
        shownItems = QStringList{"failure", "primaryButton"};
        QTest::newRow("failed") << SignIn::failed(QStringLiteral("The sign-in was denied in the browser."), std::nullopt) << false
                                << shownItems << hidden(shownItems)
                                << QStringList{"The sign-in was denied in the browser.", "Cancel", "Get a New Code"};
        shownItems = QStringList{"sentence", "primaryButton"};
        QTest::newRow("partner link") << SignIn::confirming(DeepLink{QStringLiteral("gridwell")}) << true << shownItems << hidden(shownItems)
                                      << QStringList{"Add a Network", "Managed by Gridwell",
                                                     "A link asks to connect this computer to a Network managed by Gridwell. You choose and "
                                                     "approve it in Gridwell; nothing changes until you do. Your other Networks stay signed in.",
                                                     "Continue"};
    }

    void viewOfEveryState()
    {
        QFETCH(SignIn, state);
        QFETCH(bool, hasAccounts);
        QFETCH(QStringList, shownItems);
        QFETCH(QStringList, hiddenItems);
        QFETCH(QStringList, texts);

        LogCapture log;
        QQmlEngine engine;
        SignInViewModel viewModel(nullptr);
        viewModel.present(state, hasAccounts);
        std::unique_ptr<QQuickView> window(SignInWindow::create(engine, viewModel));
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Sign in to Brellow"));
        QCOMPARE(window->width(), 340);
        QVERIFY(window->flags() & Qt::WindowStaysOnTopHint);
        QVERIFY(window->flags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(window->flags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        QQuickItem *root = window->rootObject();
        for (const QString &name : shownItems)
            QVERIFY2(shown(item(root, name)), qPrintable(name));
        for (const QString &name : hiddenItems)
            QVERIFY2(item(root, name) && !shown(item(root, name)), qPrintable(name));
        const QStringList onScreen = ViewProbe::shownTexts(root);
        for (const QString &expected : texts)
            QVERIFY2(onScreen.contains(expected), qPrintable(expected + QStringLiteral(" not in ") + onScreen.join(u" | ")));
        // As tall as the content, which fits below the header.
        QCOMPARE(window->height(), qCeil(root->implicitHeight()));
        QVERIFY(item(root, "buttons")->mapToScene(QPointF(0, item(root, "buttons")->height())).y() <= window->height());
        QVERIFY2(ViewProbe::warnings(LogCapture::lines).isEmpty(), qPrintable(ViewProbe::warnings(LogCapture::lines).join(u'\n')));
    }

    void codeIsSpelledForScreenReaders()
    {
        QQmlEngine engine;
        SignInViewModel viewModel(nullptr);
        viewModel.present(SignIn::showingCode(sampleStart(false), std::nullopt), false);
        std::unique_ptr<QQuickView> window(SignInWindow::create(engine, viewModel));
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(accessibleName(item(window->rootObject(), "code")), QStringLiteral("Code W D J B - M J H T"));
        QCOMPARE(accessibleName(item(window->rootObject(), "copyButton")), QStringLiteral("Copy the code"));

        // "Copy" puts the code on the clipboard as plain text.
        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, ViewProbe::centre(item(window->rootObject(), "copyButton")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("WDJB-MJHT"));
    }

    void originIsTheTopRightCornerOfTheAvailableArea_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("origin");
        QTest::newRow("screen at the origin") << QRect(0, 0, 1920, 1080) << QSize(340, 200) << QPoint(1920 - 340 - 16, 12);
        QTest::newRow("panel at the top") << QRect(0, 32, 1920, 1048) << QSize(340, 260) << QPoint(1564, 44);
        QTest::newRow("second screen on the right") << QRect(1920, 0, 1280, 1024) << QSize(340, 200) << QPoint(1920 + 1280 - 356, 12);
    }

    void originIsTheTopRightCornerOfTheAvailableArea()
    {
        QFETCH(QRect, available);
        QFETCH(QSize, size);
        QTEST(SignInWindow::origin(available, size), "origin");
    }

    // A whole sign-in: the window appears without taking the focus in the corner, follows the
    // states, stays where the user moved it, and goes when the sign-in ends.
    void wholeSignInShowsAndHidesTheWindow()
    {
        ModelRig rig;
        QVERIFY2(rig.ok, qPrintable(rig.panel.errorString()));
        AppModel &model = rig.makeModel();
        SignInWindow signInWindow(model);
        model.setSignInWindow(&signInWindow);
        model.start();
        QVERIFY(!signInWindow.window());

        model.startSignIn(std::nullopt);
        QQuickView *window = shownWindow(signInWindow);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->property("_q_showWithoutActivating").toBool(), true);
        QScreen *screen = QGuiApplication::primaryScreen();
        QCOMPARE(window->position(), SignInWindow::origin(screen->availableGeometry(), window->size()));
        QCOMPARE(text(item(window->rootObject(), "title")), QStringLiteral("Sign in to Brellow"));

        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::showingCode); }, 10000));
        const QString code = model.signIn().start()->userCode;
        QCOMPARE(text(item(window->rootObject(), "code")), code);
        QVERIFY(shown(item(window->rootObject(), "waiting")));

        // Moved by the user, then asked for again (a link while the code shows): it stays put.
        window->setPosition(100, 90);
        model.openLink(QUrl(QStringLiteral("brellow://sign-in")));
        QVERIFY(window->isVisible());
        QCOMPARE(window->position(), QPoint(100, 90));
        QCOMPARE(shownWindow(signInWindow), window);

        QVERIFY(rig.panel.approve(code));
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::idle) && model.isConnected(); }, 20000));
        QVERIFY(!window->isVisible());
        QCOMPARE(shownWindow(signInWindow), window);

        // The next sign-in shows the same window, placed in the corner again.
        model.startSignIn(std::nullopt);
        QCOMPARE(shownWindow(signInWindow), window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->position(), SignInWindow::origin(screen->availableGeometry(), window->size()));
        model.cancelSignIn();
        QVERIFY(!window->isVisible());
        model.setSignInWindow(nullptr);
    }

    // The close button and Escape cancel the sign-in while the code shows: polling stops, the
    // window goes and stays for the next sign-in.
    void closingAndEscapeCancel_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("close button") << false;
        QTest::newRow("Escape") << true;
    }

    void closingAndEscapeCancel()
    {
        QFETCH(bool, escape);
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        SignInWindow signInWindow(model);
        model.setSignInWindow(&signInWindow);
        model.startSignIn(std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::showingCode); }, 10000));
        QQuickView *window = shownWindow(signInWindow);
        QVERIFY(window && window->isVisible());
        const QString code = model.signIn().start()->userCode;

        if (escape) {
            QTest::keyClick(window, Qt::Key_Escape);
        } else {
            QVERIFY(!window->close()); // the window refuses to close itself; the model hides it
        }
        QVERIFY(model.signIn().is(SignIn::Case::idle));
        QVERIFY(!model.signInTask().isRunning());
        QVERIFY(!window->isVisible());
        QCOMPARE(shownWindow(signInWindow), window);

        // An approval after the cancel signs nothing in.
        QVERIFY(rig.panel.approve(code));
        QTest::qWait(1500);
        QVERIFY(model.accounts().isEmpty());
        QVERIFY(!window->isVisible());
        model.setSignInWindow(nullptr);
    }

    // Return is the default button where there is one: "Get a New Code" after a failure, and
    // nothing while a link waits for "Continue".
    void returnAnswersTheDefaultButtonOnly()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        QVERIFY(rig.panel.forceAnswer(QStringLiteral("start"), 503));
        AppModel &model = rig.makeModel();
        SignInWindow signInWindow(model);
        model.setSignInWindow(&signInWindow);

        model.openLink(QUrl(QStringLiteral("brellow://sign-in?client=gridwell")));
        QQuickView *window = shownWindow(signInWindow);
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->property("_q_showWithoutActivating").toBool(), true);
        QCOMPARE(text(item(window->rootObject(), "title")), QStringLiteral("Add a Network"));
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(model.signIn().is(SignIn::Case::confirming));

        // "Continue" starts the partner's sign-in, which fails at the Panel: the window comes
        // forward with the sentence and takes the focus.
        QQuickItem *action = item(window->rootObject(), "primaryButton");
        QCOMPARE(text(action), QStringLiteral("Continue"));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, ViewProbe::centre(action));
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::failed); }, 10000));
        QCOMPARE(model.signIn().client(), std::optional<QString>(QStringLiteral("gridwell")));
        QCOMPARE(window->property("_q_showWithoutActivating").toBool(), false);
        QVERIFY(QTest::qWaitForWindowActive(window));
        QCOMPARE(text(item(window->rootObject(), "message")), QStringLiteral("Brellow answered 503."));
        QCOMPARE(text(item(window->rootObject(), "subtitle")), QStringLiteral("Managed by Gridwell"));

        // Return: a new code for the same partner.
        QTest::keyClick(window, Qt::Key_Return);
        QVERIFY(!model.signIn().is(SignIn::Case::failed));
        QCOMPARE(model.signIn().client(), std::optional<QString>(QStringLiteral("gridwell")));
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::showingCode); }, 10000));
        QVERIFY(window->isVisible());

        // "Open the Page Again" opens the same page once more.
        const qsizetype opened = rig.opened.size();
        QQuickItem *again = item(window->rootObject(), "actionButton");
        QCOMPARE(text(again), QStringLiteral("Open the Page Again"));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, ViewProbe::centre(again));
        QCOMPARE(rig.opened.size(), opened + 1);
        QCOMPARE(rig.opened.last(), rig.opened.at(opened - 1));
        model.cancelSignIn();
        model.setSignInWindow(nullptr);
    }
};

QTEST_MAIN(SignInWindowTest)
#include "tst_sign_in_window.moc"
