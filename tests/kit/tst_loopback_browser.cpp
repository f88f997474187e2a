// The loopback proof end to end in a real browser: panel-sim's verification page, open in
// Debian's headless Chromium, fetches the nonce across origins from the listener and has the
// Panel check it against the digest the sign-in carried. The page is served from another
// origin than the Panel's API and counts as the public internet to Chromium, so the browser's
// Local Network Access rules apply as they do for a real Panel: without the user's permission
// the page cannot reach the listener at all.
#include "PanelSim.h"
#include "proof/LoopbackProof.h"

#include "CoTest.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString chromium = QStringLiteral("/usr/bin/chromium");
const QString browserTestDir = QStringLiteral(BRELLOW_SOURCE_DIR "/tools/browser-test");

// POSTs `body` to `url` and returns the status and the parsed answer.
std::pair<int, QJsonObject> postJson(const QUrl &url, const QJsonObject &body)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(10000);
    QNetworkReply *reply = manager.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 15000))
        return {0, {}};
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return {status, answer};
}

// What a second request for the nonce gets: "refused" when nothing listens any more, else the
// answer's status line.
QByteArray secondRequest(qint64 port, const QString &origin)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(5000))
        return socket.error() == QAbstractSocket::ConnectionRefusedError ? "refused" : socket.errorString().toUtf8();
    socket.write("GET /brellow/sign-in-proof HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                 + "\r\nOrigin: " + origin.toUtf8() + "\r\n\r\n");
    QByteArray answer;
    while (socket.waitForReadyRead(5000))
        answer += socket.readAll();
    answer += socket.readAll();
    return answer.left(answer.indexOf("\r\n"));
}

// Runs verify-proof.js on `page`; its JSON result, or a failure with everything it printed.
std::optional<QJsonObject> runBrowser(const QString &node, const QString &page, bool withPermission, const PanelSim &sim)
{
    QStringList arguments{browserTestDir + QStringLiteral("/verify-proof.js")};
    if (!withPermission)
        arguments << QStringLiteral("--without-permission");
    arguments << page << QStringLiteral("60000");
    QProcess browser;
    browser.setWorkingDirectory(browserTestDir);
    browser.start(node, arguments);
    if (!browser.waitForStarted(10000)) {
        qWarning("node did not start: %s", qPrintable(browser.errorString()));
        return std::nullopt;
    }
    // Chromium's own waits are bounded by the script; this only guards against a hang.
    const bool finished = QTest::qWaitFor([&] { return browser.state() == QProcess::NotRunning; }, 120000);
    const QByteArray out = browser.readAllStandardOutput();
    const QByteArray err = browser.readAllStandardError();
    if (!finished)
        browser.kill();
    if (!finished || browser.exitStatus() != QProcess::NormalExit || browser.exitCode() != 0) {
        qWarning("stdout: %s\nstderr: %s\npanel-sim: %s", out.constData(), err.constData(), sim.output().constData());
        return std::nullopt;
    }
    return QJsonDocument::fromJson(out.trimmed()).object();
}

} // namespace

class LoopbackBrowserTest : public QObject
{
    Q_OBJECT

private slots:
    void pageInChromiumVerifiesTheProof()
    {
        if (!QFileInfo(chromium).isExecutable())
            QSKIP("no Chromium at /usr/bin/chromium (scripts/setup installs it)");
        if (!QFileInfo::exists(browserTestDir + QStringLiteral("/node_modules/playwright-core")))
            QSKIP("playwright-core is not installed in tools/browser-test (scripts/setup runs npm ci there)");
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        QVERIFY2(!node.isEmpty(), "node is not on PATH");

        PanelSim sim;
        QVERIFY2(sim.start(), qPrintable(sim.errorString()));
        const QString panelOrigin = sim.baseURL().toString(QUrl::StripTrailingSlash);
        const QString pageOrigin = sim.pageURL().toString(QUrl::StripTrailingSlash);
        QVERIFY(pageOrigin != panelOrigin);

        // As the sign-in starts it: the Panel's own origin allowed, not yet the page's.
        auto proof = awaitRethrowing(LoopbackProof::start({panelOrigin}, 600s));
        const LoopbackOffer offer = proof->offer();
        const auto [status, start] = postJson(
            sim.url(QStringLiteral("/api/v1/device-sign-ins")),
            {{"name", "test"}, {"os", "linux"}, {"app_version", "1"},
             {"loopback", QJsonObject{{"port", offer.port}, {"nonce_sha256", offer.nonceSHA256}}}});
        QVERIFY2(status >= 200 && status <= 299, QByteArray::number(status));
        const QString userCode = start.value("user_code").toString();
        const QString page = start.value("verification_uri_complete").toString();
        QVERIFY2(!userCode.isEmpty() && !page.isEmpty(), QJsonDocument(start).toJson().constData());
        QVERIFY(page.startsWith(pageOrigin + u'/'));
        // As the sign-in does once the Panel has answered: the page's origin is another one.
        proof->allow({start.value("verification_url").toString()});

        // Without the user's permission for local network access, a public page cannot reach
        // the listener: the proof fails and the nonce stays untouched.
        const auto refused = runBrowser(node, page, false, sim);
        QVERIFY(refused);
        QCOMPARE(refused->value("state").toString(), QStringLiteral("error"));
        QVERIFY(proof->isListening());
        QCOMPARE(sim.signIn(userCode)->value("proof").toString(), QStringLiteral("none"));

        const auto allowed = runBrowser(node, page, true, sim);
        QVERIFY(allowed);
        const QJsonObject &result = *allowed;
        QCOMPARE(result.value("state").toString(), QStringLiteral("verified"));
        QCOMPARE(result.value("text").toString(), QStringLiteral("Verified: this sign-in was started on this computer."));
        QCOMPARE(result.value("userCode").toString(), userCode);
        const auto record = sim.signIn(userCode);
        QVERIFY(record);
        QCOMPARE(record->value("proof").toString(), QStringLiteral("verified"));

        // The page took the one nonce: the listener is gone, or would answer "410 Gone".
        QVERIFY(!proof->isListening());
        const QByteArray again = secondRequest(proof->port(), panelOrigin);
        QVERIFY2(again == "refused" || again == "HTTP/1.1 410 Gone", again.constData());
    }
};

QTEST_GUILESS_MAIN(LoopbackBrowserTest)
#include "tst_loopback_browser.moc"
