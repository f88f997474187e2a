// Approving from another device: the sign-in window's QR code of the page with the code, read
// back from the drawn window by zbar's decoder as a phone's camera reads it, and the countdown to
// the code's expiry, which runs only while the window shows.
#include "QmlSmoke.h"

#include "ui/QrCode.h"
#include "ui/SignInContent.h"
#include "ui/SignInViewModel.h"

#include "ui/Appearance.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

Q_DECLARE_METATYPE(SignIn)
Q_DECLARE_METATYPE(SignInStart)

namespace {

SignInStart startWith(const QString &page, std::optional<QString> complete, std::optional<QDateTime> expiresAt)
{
    SignInStart start;
    start.userCode = QStringLiteral("WDJB-MJHT");
    start.verificationURL = page;
    start.verificationURIComplete = std::move(complete);
    start.expiresAt = std::move(expiresAt);
    start.interval = 5;
    return start;
}

const QDateTime expiry(QDate(2026, 5, 4), QTime(10, 15), Qt::UTC);

// What zbarimg reads in `image` (empty when nothing).
QString decoded(const QImage &image, QString *error)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("window.png"));
    if (!image.save(path)) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return {};
    }
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), QStringLiteral("-Sdisable"), QStringLiteral("-Sqrcode.enable"), path});
    if (!zbar.waitForFinished(20000)) {
        zbar.kill();
        *error = QStringLiteral("zbarimg did not finish");
        return {};
    }
    *error = QString::fromLocal8Bit(zbar.readAllStandardError());
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

} // namespace

class SignInPhoneTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
            QFAIL("zbarimg is missing: run scripts/setup");
    }

    // The countdown: minutes and seconds left, "Expired" at zero with "Get a New Code" as the
    // primary and default button; nothing without an expiry or outside the code's state.
    void countdown_data()
    {
        QTest::addColumn<SignIn>("state");
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("action");
        const SignIn code = SignIn::showingCode(startWith(QStringLiteral("https://panel.example/connect"), std::nullopt, expiry), std::nullopt);
        QTest::newRow("9:41 left") << code << 581 << "Expires in 9:41" << "Open the Page Again";
        QTest::newRow("an hour left") << code << 3600 << "Expires in 60:00" << "Open the Page Again";
        QTest::newRow("5 seconds left") << code << 5 << "Expires in 0:05" << "Open the Page Again";
        QTest::newRow("at zero") << code << 0 << "Expired" << "Get a New Code";
        QTest::newRow("past") << code << -30 << "Expired" << "Get a New Code";
        const SignIn noExpiry = SignIn::showingCode(startWith(QStringLiteral("https://panel.example/connect"), std::nullopt, std::nullopt), std::nullopt);
        QTest::newRow("no expiry given") << noExpiry << 0 << "" << "Open the Page Again";
        QTest::newRow("not a code") << SignIn::connecting(std::nullopt) << 0 << "" << "";
    }

    void countdown()
    {
        QFETCH(SignIn, state);
        QFETCH(int, secondsLeft);
        const SignInContent content = atTime(signInContent(state, false), expiry.addSecs(-secondsLeft));
        QTEST(content.expiryText, "text");
        QTEST(content.actionTitle, "action");
        if (content.expiryText == u"Expired") {
            QVERIFY(content.actionPrimary);
            QVERIFY(content.actionIsDefault);
            QCOMPARE(content.action, SignInContent::Action::getNewCode);
        }
    }

    // The countdown is read each second only while ticking (the window shows).
    void countdownTicksOnlyWhileShown()
    {
        SignInViewModel viewModel(nullptr);
        QDateTime now = expiry.addSecs(-62);
        viewModel.setClock([&] { return now; });
        viewModel.present(SignIn::showingCode(startWith(QStringLiteral("https://panel.example/connect"), std::nullopt, expiry), std::nullopt), false);
        QCOMPARE(viewModel.expiryText(), QStringLiteral("Expires in 1:02"));
        now = now.addSecs(2);
        QTest::qWait(1300);
        QCOMPARE(viewModel.expiryText(), QStringLiteral("Expires in 1:02")); // hidden: not read
        viewModel.setTicking(true);
        QCOMPARE(viewModel.expiryText(), QStringLiteral("Expires in 1:00"));
        now = now.addSecs(60);
        QTRY_COMPARE_WITH_TIMEOUT(viewModel.expiryText(), QStringLiteral("Expired"), 3000);
        QCOMPARE(viewModel.actionTitle(), QStringLiteral("Get a New Code"));
        viewModel.setTicking(false);
        QVERIFY(!viewModel.isTicking());
    }

    // The code drawn in the window decodes to the page's address: the page with the code when
    // the Panel gives one, the plain page otherwise; in both appearances.
    void qrCodeReadsBackAsThePage_data()
    {
        QTest::addColumn<SignInStart>("start");
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("dark");
        const QString plain = QStringLiteral("https://panel.example/connect");
        const QString complete = QStringLiteral("https://panel.example/connect?code=WDJB-MJHT");
        QTest::newRow("page with the code, light") << startWith(plain, complete, expiry) << complete << false;
        QTest::newRow("page with the code, dark") << startWith(plain, complete, expiry) << complete << true;
        QTest::newRow("plain page") << startWith(plain, std::nullopt, expiry) << plain << false;
        QTest::newRow("plain page, dark") << startWith(plain, std::nullopt, expiry) << plain << true;
    }

    void qrCodeReadsBackAsThePage()
    {
        QFETCH(SignInStart, start);
        QFETCH(QString, page);
        QFETCH(bool, dark);
        Appearance::instance()->force(dark ? Appearance::Forced::dark : Appearance::Forced::light);
        SignInViewModel viewModel(nullptr);
        viewModel.setClock([] { return expiry.addSecs(-581); });
        viewModel.present(SignIn::showingCode(start, std::nullopt), false);
        QCOMPARE(viewModel.pageLink(), page);
        QmlSmoke smoke;
        QQuickItem *view = smoke.load(QStringLiteral("SignInView"), {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&viewModel)}});
        QVERIFY(view);
        QML_SMOKE_NO_WARNINGS(smoke);
        QQuickItem *code = smoke.findByObjectName(QStringLiteral("qrCode"));
        QVERIFY(code && QmlSmoke::isShown(code));
        // Large enough for a phone at 40 cm: at least 150 points (about 4 cm at 96 dpi).
        QVERIFY(code->width() >= 150);
        QVERIFY(smoke.findText(QStringLiteral("Expires in 9:41")));
        // In dark the code is light on the dark surface (inverted), which phone cameras read;
        // zbar reads only dark on light, so the test turns the picture over first.
        QImage picture = smoke.grab();
        if (dark)
            picture.invertPixels();
        QString error;
        const QString read = decoded(picture, &error);
        QVERIFY2(read == page, qPrintable(QStringLiteral("read \"%1\" (%2)").arg(read, error)));
    }

    // Texts that cannot be encoded give no code at all rather than a wrong one.
    void matrix()
    {
        QCOMPARE(QrCode::encode(QString()).size, 0);
        const QrCode::Matrix matrix = QrCode::encode(QStringLiteral("https://panel.example/connect?code=WDJB-MJHT"));
        QVERIFY(matrix.size >= 21 && (matrix.size - 17) % 4 == 0);
        QCOMPARE(matrix.dark.size(), matrix.size * matrix.size);
        // The finder pattern's corner module is dark; the quiet zone of the image is not.
        QVERIFY(matrix.at(0, 0));
        const QImage image = QrCode::image(matrix, 3, Qt::black, Qt::white);
        QCOMPARE(image.width(), (matrix.size + 8) * 3);
        QCOMPARE(image.pixelColor(1, 1), QColor(Qt::white));
        QCOMPARE(image.pixelColor(4 * 3, 4 * 3), QColor(Qt::black));
    }
};

QTEST_MAIN(SignInPhoneTest)
#include "tst_sign_in_phone.moc"
