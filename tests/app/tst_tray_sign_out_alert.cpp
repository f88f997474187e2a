// The sign-out confirmation: its texts, its buttons in order, which answer confirms (answered the
// ways a person answers it: a click on either button, Return, Escape, the window's close), that
// asking returns at once, where it appears beside the panel; and the scene that once aborted the
// application: the Account rows change while the alert asked from one of them is open.
#include "QmlSmoke.h"
#include "SampleModel.h"

#include "panel/PanelViewModel.h"
#include "snapshot/SampleData.h"
#include "tray/SignOutAlert.h"

#include <QApplication>
#include <QCloseEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

namespace {

const QString message = QStringLiteral("Sign out of Home Lab?");
const QString informative = QStringLiteral("This computer leaves the Network and is removed from it. You can sign in again at any time.");

QQuickItem *button(SignOutAlert &alert, const QString &name)
{
    return alert.window() && alert.window()->rootObject() ? alert.window()->rootObject()->findChild<QQuickItem *>(name) : nullptr;
}

void click(QQuickWindow &window, QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
}

// What a question was answered, once.
struct Answers
{
    QList<bool> given;
    AlertViewModel::Answer callback()
    {
        return [this](bool confirmed) { given << confirmed; };
    }
};

} // namespace

class SignOutAlertTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    // Shown at once with its texts and buttons, "Sign Out" the default and "Cancel" beside it;
    // asking does not wait for the answer.
    void textsAndButtons()
    {
        // The answers outlive the alert, which answers an open question as it goes.
        Answers answers;
        QQmlEngine engine;
        SignOutAlert alert(engine);
        alert.ask(message, informative, nullptr, answers.callback());
        QVERIFY(alert.isOpen());
        QVERIFY(answers.given.isEmpty());
        QQuickView *window = alert.window();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->modality(), Qt::ApplicationModal);
        QVERIFY(window->flags() & Qt::WindowStaysOnTopHint);
        QVERIFY(window->flags() & Qt::FramelessWindowHint);
        QCOMPARE(window->width(), SignOutAlert::width);
        QQuickItem *root = window->rootObject();
        QCOMPARE(root->findChild<QQuickItem *>(QStringLiteral("alertMessage"))->property("text").toString(), message);
        QCOMPARE(root->findChild<QQuickItem *>(QStringLiteral("alertInformative"))->property("text").toString(), informative);
        QCOMPARE(button(alert, QStringLiteral("confirmButton"))->property("text").toString(), QStringLiteral("Sign Out"));
        QCOMPARE(button(alert, QStringLiteral("cancelButton"))->property("text").toString(), QStringLiteral("Cancel"));
        // As tall as its content: the informative text wraps inside, nothing is cut.
        QVERIFY2(window->height() >= root->implicitHeight(), qPrintable(QStringLiteral("%1 < %2").arg(window->height()).arg(root->implicitHeight())));
        QVERIFY(root->findChild<QQuickItem *>(QStringLiteral("alertInformative"))->property("lineCount").toInt() >= 2);
    }

    // The alert for an Account carries the panel's texts for it, own or managed by a partner.
    void accountTexts_data()
    {
        QTest::addColumn<QString>("managedBy");
        QTest::addColumn<QString>("shownMessage");
        QTest::addColumn<QString>("shownInformative");
        QTest::newRow("own") << QString() << "Sign out of Home Lab?"
                             << "This computer leaves the Network and is removed from it. You can sign in again at any time.";
        QTest::newRow("managed") << "gridwell" << "Sign out of Home Lab?"
                                 << "This computer leaves the Network and is removed from it. To join again, connect it from Gridwell.";
    }

    void accountTexts()
    {
        QFETCH(QString, managedBy);
        QFETCH(QString, shownMessage);
        QFETCH(QString, shownInformative);
        Account account;
        account.id = QStringLiteral("a1");
        account.network = QStringLiteral("Home Lab");
        if (!managedBy.isEmpty())
            account.managedBy = managedBy;
        // The answers outlive the alert, which answers an open question as it goes.
        Answers answers;
        QQmlEngine engine;
        SignOutAlert alert(engine);
        alert.ask(account, nullptr, answers.callback());
        QVERIFY(QTest::qWaitForWindowExposed(alert.window()));
        QCOMPARE(alert.viewModel().message(), shownMessage);
        QCOMPARE(alert.viewModel().informativeText(), shownInformative);
    }

    void answer_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("click Sign Out") << "click Sign Out" << true;
        QTest::newRow("click Cancel") << "click Cancel" << false;
        QTest::newRow("Return") << "Return" << true;
        QTest::newRow("Escape") << "Escape" << false;
        QTest::newRow("close button") << "close" << false;
        QTest::newRow("a new question") << "ask again" << false;
        QTest::newRow("the alert goes") << "destroy" << false;
    }

    // Each way of answering gives exactly one answer, and the window goes before it is acted on.
    void answer()
    {
        QFETCH(QString, how);
        QFETCH(bool, confirmed);
        QQmlEngine engine;
        auto alert = std::make_unique<SignOutAlert>(engine);
        QList<bool> given;
        bool windowWentFirst = false;
        alert->ask(message, informative, nullptr, [&](bool answer) {
            given << answer;
            windowWentFirst = !alert || !alert->window()->isVisible();
        });
        QQuickView *window = alert->window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        if (how == u"click Sign Out") {
            click(*window, button(*alert, QStringLiteral("confirmButton")));
        } else if (how == u"click Cancel") {
            click(*window, button(*alert, QStringLiteral("cancelButton")));
        } else if (how == u"Return") {
            QTest::keyClick(window, Qt::Key_Return);
        } else if (how == u"Escape") {
            QTest::keyClick(window, Qt::Key_Escape);
        } else if (how == u"close") {
            QVERIFY(!window->close());
        } else if (how == u"ask again") {
            alert->ask(message, informative, nullptr, [](bool) {});
        } else {
            alert.reset();
            windowWentFirst = true;
        }
        QCOMPARE(given, QList<bool>{confirmed});
        QVERIFY(windowWentFirst);
        // A second press on the hidden window's button answers nothing more.
        if (alert && how.startsWith(u"click"))
            click(*window, button(*alert, QStringLiteral("confirmButton")));
        QCOMPARE(given.size(), 1);
    }

    // Beside the panel: centred on its width, under its header, inside the available area;
    // centred in the area without a panel.
    void placement_data()
    {
        QTest::addColumn<QRect>("panel");
        QTest::addColumn<QPoint>("origin");
        QTest::newRow("panel at the top right") << QRect(1596, 28, 320, 400) << QPoint(1606, 76);
        QTest::newRow("panel at the top left") << QRect(4, 28, 320, 400) << QPoint(14, 76);
        QTest::newRow("panel low at the bottom") << QRect(800, 960, 320, 80) << QPoint(810, 860);
        QTest::newRow("panel half off the left edge") << QRect(-100, 28, 320, 400) << QPoint(0, 76);
        QTest::newRow("no panel") << QRect() << QPoint(809, 429);
    }

    void placement()
    {
        QFETCH(QRect, panel);
        QFETCH(QPoint, origin);
        QCOMPARE(SignOutAlert::origin(panel, QSize(300, 180), QRect(0, 0, 1920, 1040)), origin);
    }

    // The scene that aborted the application: two Networks, the Account list open, the other
    // Network's context menu → "Sign Out of …", the alert left open; meanwhile the Accounts
    // change (a sign-in finishing adds one), which rebuilds the rows, the one that asked
    // included. Nothing may still run in that row's handler. The late answer then meets the
    // state of its time: the Account is still there, and it is signed out.
    void rowsChangeWhileTheAlertIsOpen()
    {
        const std::unique_ptr<AppModel> model = sampleModel([] {
            AppModel::Sample sample;
            sample.accounts = {SampleData::homeAccount(), SampleData::labAccount()};
            sample.activeID = SampleData::homeAccount().id;
            sample.previewConnected = true;
            return sample;
        }());
        // The alert goes first at the end, while the engine it draws with is there.
        std::unique_ptr<SignOutAlert> alertWindow;
        int asked = 0;
        PanelViewModel::Hooks hooks;
        hooks.confirmSignOut = [&](const Account &account, std::function<void(bool)> answer) {
            ++asked;
            // The sign-in finishes while the alert is up, on the next turn of whatever loop runs.
            QTimer::singleShot(0, model.get(), [&] {
                AppModel::Sample more;
                more.accounts = {SampleData::homeAccount(), SampleData::labAccount(), SampleData::partnerAccount()};
                more.activeID = SampleData::homeAccount().id;
                more.previewConnected = true;
                model->showSample(more);
            });
            alertWindow->ask(account, nullptr, std::move(answer));
        };
        PanelViewModel panel(*model, nullptr, hooks);
        panel.accounts()->setShowAccounts(true);
        QmlSmoke smoke;
        alertWindow = std::make_unique<SignOutAlert>(smoke.engine());
        SignOutAlert &alert = *alertWindow;
        const auto dropAlert = qScopeGuard([&] { alertWindow.reset(); });
        QVERIFY2(smoke.load(QStringLiteral("MenuPanel"), {{QStringLiteral("panel"), QVariant::fromValue<QObject *>(&panel)}}),
                 qPrintable(smoke.warnings().join(u'\n')));
        QML_SMOKE_NO_WARNINGS(smoke);
        const QString rowName = QStringLiteral("account:") + SampleData::labAccount().id;
        QQuickItem *row = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (row = smoke.findByObjectName(rowName)) && QmlSmoke::isShown(row) && row->height() > 0; }, 5000));

        // The right click opens the row's menu; its one item asks.
        const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
        QTest::mouseClick(smoke.window(), Qt::RightButton, {}, centre.toPoint());
        QQuickItem *item = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            // The menu belongs to its row; it opens in the window's overlay.
            item = row->findChild<QQuickItem *>(QStringLiteral("signOutItem"));
            return item && QmlSmoke::isShown(item) && item->height() > 0;
        }, 5000));
        QCOMPARE(item->property("text").toString(), QStringLiteral("Sign Out of %1…").arg(SampleData::labAccount().title()));
        const QPointF itemCentre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        const QPointer<QQuickItem> askingRow = row;
        QTest::mouseClick(smoke.window(), Qt::LeftButton, {}, itemCentre.toPoint());
        QCOMPARE(asked, 1);
        QVERIFY(alert.isOpen());

        // The rows change under the open alert: the row that asked is rebuilt.
        QVERIFY(QTest::qWaitFor([&] { return model->accounts().size() == 3; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return askingRow.isNull(); }, 5000));
        QVERIFY(alert.isOpen());

        // "Sign Out", late: the guards allow it still, and the Account goes.
        QVERIFY(QTest::qWaitForWindowExposed(alert.window()));
        click(*alert.window(), button(alert, QStringLiteral("confirmButton")));
        QVERIFY(!alert.isOpen());
        QVERIFY(model->busy());
        QVERIFY(QTest::qWaitFor([&] { return !model->busy(); }, 30000));
        QVERIFY(QTest::qWaitFor([&] { return model->accounts().size() == 2; }, 5000));
        for (const Account &account : model->accounts())
            QVERIFY(account.id != SampleData::labAccount().id);
        QML_SMOKE_NO_WARNINGS(smoke);
    }
};

QTEST_MAIN(SignOutAlertTest)
#include "tst_tray_sign_out_alert.moc"
