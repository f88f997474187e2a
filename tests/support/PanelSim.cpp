#include "PanelSim.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QTimer>

PanelSim::PanelSim(QStringList arguments)
    : m_arguments(std::move(arguments))
{
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
        const QByteArray data = m_process.readAllStandardOutput();
        m_stdout += data;
        m_output += data;
    });
    QObject::connect(&m_process, &QProcess::readyReadStandardError,
                     [this] { m_output += m_process.readAllStandardError(); });
}

PanelSim::~PanelSim()
{
    stop();
}

QString PanelSim::executablePath()
{
    return QStringLiteral(BRELLOW_BINARY_DIR "/tools/panel-sim/panel-sim");
}

bool PanelSim::start(const QProcessEnvironment &environment)
{
    stop();
    m_stdout.clear();
    m_output.clear();
    m_base = QUrl();
    m_pages = QUrl();
    m_process.setProcessEnvironment(environment);
    m_process.start(executablePath(), QStringList{QStringLiteral("--port"), QStringLiteral("0")} + m_arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("panel-sim did not start: ") + m_process.errorString();
        return false;
    }
    const QByteArray apiPrefix = "panel-sim listening on ";
    const QByteArray pagePrefix = "panel-sim pages on ";
    const bool listening = QTest::qWaitFor(
        [&] { return m_stdout.count('\n') >= 2 || m_process.state() == QProcess::NotRunning; }, 10000);
    const QList<QByteArray> lines = m_stdout.split('\n');
    if (!listening || lines.size() < 2 || !lines[0].startsWith(apiPrefix) || !lines[1].startsWith(pagePrefix)) {
        m_error = QStringLiteral("panel-sim printed no listening lines; output: ") + QString::fromUtf8(m_output);
        stop();
        return false;
    }
    m_base = QUrl(QString::fromUtf8(lines[0].mid(apiPrefix.size()).trimmed()));
    m_pages = QUrl(QString::fromUtf8(lines[1].mid(pagePrefix.size()).trimmed()));
    return m_base.isValid() && m_pages.isValid();
}

void PanelSim::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Keep whatever it printed last.
    m_output += m_process.readAllStandardOutput();
    m_output += m_process.readAllStandardError();
}

QUrl PanelSim::url(const QString &path) const
{
    return QUrl(m_base.toString() + path);
}

std::optional<QJsonObject> PanelSim::call(const QByteArray &method, const QString &path, const QJsonObject &body)
{
    QNetworkRequest request(url(path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(10000);
    QNetworkReply *reply = method == "GET"
        ? m_manager.get(request)
        : m_manager.sendCustomRequest(request, method, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    if (status < 200 || status > 299)
        return std::nullopt;
    return QJsonDocument::fromJson(answer).object();
}

QJsonArray PanelSim::signIns()
{
    const auto answer = call("GET", QStringLiteral("/sim/sign-ins"));
    return answer ? answer->value(QStringLiteral("sign_ins")).toArray() : QJsonArray();
}

std::optional<QJsonObject> PanelSim::signIn(const QString &userCode)
{
    for (const QJsonValue &entry : signIns()) {
        if (entry.toObject().value(QStringLiteral("user_code")).toString() == userCode)
            return entry.toObject();
    }
    return std::nullopt;
}

int PanelSim::requestCount(const QString &endpoint)
{
    const auto answer = call("GET", QStringLiteral("/sim/sign-ins"));
    return answer ? answer->value(QStringLiteral("requests")).toObject().value(endpoint).toInt() : -1;
}

bool PanelSim::approve(const QString &userCode, const QJsonValue &panelURL)
{
    QJsonObject body;
    if (!panelURL.isUndefined())
        body.insert(QStringLiteral("panel_url"), panelURL);
    return call("POST", QStringLiteral("/sim/sign-ins/%1/approve").arg(userCode), body).has_value();
}

bool PanelSim::deny(const QString &userCode)
{
    return call("POST", QStringLiteral("/sim/sign-ins/%1/deny").arg(userCode)).has_value();
}

bool PanelSim::expire(const QString &userCode)
{
    return call("POST", QStringLiteral("/sim/sign-ins/%1/expire").arg(userCode)).has_value();
}

bool PanelSim::slowDown(int polls)
{
    return call("POST", QStringLiteral("/sim/slow-down"), {{QStringLiteral("count"), polls}}).has_value();
}

bool PanelSim::forceAnswer(const QString &endpoint, int status, const QByteArray &body, int times)
{
    return call("POST", QStringLiteral("/sim/faults"),
                {{QStringLiteral("endpoint"), endpoint},
                 {QStringLiteral("status"), status},
                 {QStringLiteral("body"), QString::fromUtf8(body)},
                 {QStringLiteral("count"), times}})
        .has_value();
}

bool PanelSim::delay(const QString &endpoint, int milliseconds, int times)
{
    return call("POST", QStringLiteral("/sim/delay"),
                {{QStringLiteral("endpoint"), endpoint}, {QStringLiteral("ms"), milliseconds}, {QStringLiteral("count"), times}})
        .has_value();
}

bool PanelSim::drop(const QString &endpoint, int times)
{
    return call("POST", QStringLiteral("/sim/drop"), {{QStringLiteral("endpoint"), endpoint}, {QStringLiteral("count"), times}})
        .has_value();
}

bool PanelSim::redirect(const QString &endpoint, int status, const QUrl &location, int times)
{
    const QJsonValue target = location.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(location.toString());
    return call("POST", QStringLiteral("/sim/redirect"),
                {{QStringLiteral("endpoint"), endpoint},
                 {QStringLiteral("status"), status},
                 {QStringLiteral("location"), target},
                 {QStringLiteral("count"), times}})
        .has_value();
}

bool PanelSim::setPacing(bool enforced)
{
    return call("POST", QStringLiteral("/sim/settings"), {{QStringLiteral("pacing"), enforced}}).has_value();
}

bool PanelSim::setOlderPanel(bool older)
{
    return call("POST", QStringLiteral("/sim/older-panel"), {{QStringLiteral("enabled"), older}}).has_value();
}

bool PanelSim::configure(std::optional<int> interval, std::optional<int> expiresIn)
{
    QJsonObject body;
    if (interval)
        body.insert(QStringLiteral("interval"), *interval);
    if (expiresIn)
        body.insert(QStringLiteral("expires_in"), *expiresIn);
    return call("POST", QStringLiteral("/sim/settings"), body).has_value();
}

bool PanelSim::reset()
{
    return call("POST", QStringLiteral("/sim/reset")).has_value();
}

std::optional<QJsonObject> PanelSim::network()
{
    return call("GET", QStringLiteral("/sim/network"));
}

QJsonArray PanelSim::usageEvents()
{
    const auto answer = call("GET", QStringLiteral("/sim/usage"));
    return answer ? answer->value(QStringLiteral("events")).toArray() : QJsonArray();
}
