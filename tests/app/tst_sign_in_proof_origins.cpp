// The loopback proof of a sign-in started by the model admits the Panel's verification page,
// which panel-sim serves from another origin than its API (as a Panel may): the model allows
// that page's origin once the Panel has answered the start. Other origins stay refused.
#include "ModelRig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

namespace {

struct ProofAnswer
{
    QByteArray statusLine;
    QByteArray body;
};

// One GET for the nonce from `origin`, as a browser sends it; bounded by 5 s per step.
ProofAnswer askForTheNonce(qint64 port, const QString &origin)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(5000))
        return {"no connection: " + socket.errorString().toUtf8(), {}};
    socket.write("GET /brellow/sign-in-proof HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                 + "\r\nOrigin: " + origin.toUtf8() + "\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(5000))
        answer += socket.readAll();
    answer += socket.readAll();
    const qsizetype end = answer.indexOf("\r\n\r\n");
    return {answer.left(answer.indexOf("\r\n")), end < 0 ? QByteArray() : answer.mid(end + 4)};
}

} // namespace

class SignInProofOriginsTest : public QObject
{
    Q_OBJECT

private slots:
    void proofAdmitsTheVerificationPagesOrigin()
    {
        ModelRig rig;
        QVERIFY2(rig.ok, qPrintable(rig.panel.errorString()));
        AppModel &model = rig.makeModel();
        model.start();

        model.startSignIn(std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return model.signIn().is(SignIn::Case::showingCode); }, 10000));
        const auto record = rig.panel.signIn(model.signIn().start()->userCode);
        QVERIFY(record);
        const qint64 port = record->value(QStringLiteral("loopback_port")).toInteger();
        QVERIFY(port > 0);

        const QString pageOrigin = rig.panel.pageURL().toString(QUrl::StripTrailingSlash);
        QVERIFY(pageOrigin != rig.panel.baseURL().toString(QUrl::StripTrailingSlash));
        QCOMPARE(QUrl(model.signIn().start()->verificationURL).port(), rig.panel.pageURL().port());

        // An origin nobody named is refused, and the nonce stays.
        QCOMPARE(askForTheNonce(port, QStringLiteral("http://127.0.0.1:9")).statusLine, QByteArray("HTTP/1.1 403 Forbidden"));

        const ProofAnswer answer = askForTheNonce(port, pageOrigin);
        QCOMPARE(answer.statusLine, QByteArray("HTTP/1.1 200 OK"));
        const QString nonce = QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("nonce")).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(nonce).hasMatch(), answer.body.constData());

        model.cancelSignIn();
    }
};

QTEST_GUILESS_MAIN(SignInProofOriginsTest)
#include "tst_sign_in_proof_origins.moc"
