// The sign-out confirmation: its texts, its buttons in order with their roles, and which answer
// confirms, answered the ways a person answers it (a click on either button, Return, Escape, the
// close button).
#include "tray/SignOutAlert.h"

#include "accounts/Account.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

const QString message = QStringLiteral("Sign out of Home Lab?");
const QString informative = QStringLiteral("This computer leaves the Network and is removed from it. You can sign in again at any time.");

QAbstractButton *buttonTitled(QMessageBox &box, const QString &title)
{
    for (QAbstractButton *button : box.buttons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

} // namespace

class SignOutAlertTest : public QObject
{
    Q_OBJECT

private slots:
    void textsAndButtons()
    {
        const std::unique_ptr<QMessageBox> box(SignOutAlert::create(message, informative));
        QCOMPARE(box->text(), message);
        QCOMPARE(box->informativeText(), informative);
        const QList<QAbstractButton *> buttons = box->buttons();
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons.at(0)->text(), QStringLiteral("Sign Out"));
        QCOMPARE(buttons.at(1)->text(), QStringLiteral("Cancel"));
        QCOMPARE(box->buttonRole(buttons.at(0)), QMessageBox::AcceptRole);
        QCOMPARE(box->buttonRole(buttons.at(1)), QMessageBox::RejectRole);
        QCOMPARE(box->defaultButton(), qobject_cast<QPushButton *>(buttons.at(0)));
        QCOMPARE(box->escapeButton(), buttons.at(1));
        QVERIFY(box->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);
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
        QString text, informative;
        QTimer::singleShot(0, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                text = box->text();
                informative = box->informativeText();
                QTest::mouseClick(buttonTitled(*box, QStringLiteral("Cancel")), Qt::LeftButton);
            }
        });
        // Bounded: nothing answered within 10 s closes whatever is modal.
        QTimer bound;
        bound.setSingleShot(true);
        connect(&bound, &QTimer::timeout, this, [] {
            if (QApplication::activeModalWidget())
                QApplication::activeModalWidget()->close();
        });
        bound.start(10000);
        QVERIFY(!SignOutAlert::confirm(account));
        QCOMPARE(text, shownMessage);
        QCOMPARE(informative, shownInformative);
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
    }

    void answer()
    {
        QFETCH(QString, how);
        QFETCH(bool, confirmed);
        bool answered = false;
        bool shownModal = false;
        // Answers the alert once it is up, from inside its own event loop.
        const auto respond = [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return false;
            shownModal = box->isVisible() && box->text() == message;
            if (how == u"click Sign Out")
                QTest::mouseClick(buttonTitled(*box, QStringLiteral("Sign Out")), Qt::LeftButton);
            else if (how == u"click Cancel")
                QTest::mouseClick(buttonTitled(*box, QStringLiteral("Cancel")), Qt::LeftButton);
            else if (how == u"Return")
                QTest::keyClick(box, Qt::Key_Return);
            else if (how == u"Escape")
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->close();
            answered = true;
            return true;
        };
        QTimer poll;
        poll.setInterval(20);
        int tries = 0;
        connect(&poll, &QTimer::timeout, this, [&] {
            // Bounded: after 10 s without an alert, close whatever is modal so that exec returns.
            if (respond() || ++tries > 500) {
                poll.stop();
                if (!answered && QApplication::activeModalWidget())
                    QApplication::activeModalWidget()->close();
            }
        });
        poll.start();
        const bool result = SignOutAlert::confirm(message, informative);
        QVERIFY(answered);
        QVERIFY(shownModal);
        QCOMPARE(result, confirmed);
    }
};

QTEST_MAIN(SignOutAlertTest)
#include "tst_tray_sign_out_alert.moc"
