#include "PanelServer.h"

#include "RequestChecks.h"
#include "SampleNetwork.h"
#include "VerificationPage.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <cstdio>
#include <memory>

namespace {

QString methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

QJsonObject jsonBody(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

bool isPagePath(const QString &path)
{
    return path == u"/device" || path.startsWith(u"/device/");
}

SimResponse notFound()
{
    return SimResponse::problem(404, "not_found", "Not found", "There is nothing at this address.");
}

SimResponse methodNotAllowed()
{
    return SimResponse::problem(405, "method_not_allowed", "Method not allowed", "This address takes another method.");
}

SimResponse ok()
{
    return SimResponse::json(200, {{"ok", true}});
}

} // namespace

PanelServer::PanelServer(QString baseURL, QString pageURL, quint16 pagePort, bool verbose, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_baseURL(baseURL)
    , m_pagePort(pagePort)
    , m_verbose(verbose)
    , m_signIns(std::move(baseURL), std::move(pageURL), m_coordinator)
{
}

QString PanelServer::endpointName(const QString &method, const QString &path)
{
    if (path == u"/api/v1/device-sign-ins")
        return "start";
    if (path == u"/api/v1/device-sign-ins/token")
        return "token";
    if (path == u"/api/v1/engine/device")
        return "remove";
    if (path == u"/api/v1/engine/register")
        return "register";
    if (path == u"/api/v1/engine/map")
        return "map";
    if (path == u"/sim/network")
        return "network";
    if (path == u"/sim/usage" && method == u"POST")
        return "usage";
    return {};
}

bool PanelServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QString method = methodName(request.method());
    const QString path = request.url().path();
    const bool onPageOrigin = socket->localPort() == m_pagePort;
    const QString endpoint = onPageOrigin ? (isPagePath(path) ? QStringLiteral("page") : QString())
                                          : endpointName(method, path);

    int delayMs = 0;
    SimResponse response;
    if (!endpoint.isEmpty()) {
        m_faults.count(endpoint);
        if (m_faults.takeDrop(endpoint)) {
            log(method, path, "dropped");
            // Close after the server is done with this request, without a byte of answer.
            QTimer::singleShot(0, socket, [socket] { socket->abort(); });
            return true;
        }
        delayMs = m_faults.takeDelay(endpoint);
        if (const auto redirect = m_faults.takeRedirect(endpoint)) {
            response = redirectAnswer(*redirect);
            respond(request, socket, response, delayMs);
            log(method, path, QString::number(response.status) + " (redirect)");
            return true;
        }
        if (const auto forced = m_faults.takeForcedAnswer(endpoint)) {
            response = {forced->status, forced->body.isEmpty() ? QByteArray() : QByteArray("application/json"),
                        forced->body, {}, {}};
            respond(request, socket, response, delayMs);
            log(method, path, QString::number(response.status) + " (forced)");
            return true;
        }
    }
    if (onPageOrigin)
        response = isPagePath(path) ? page(method, path, request) : notFound();
    else if (path.startsWith(u"/sim/") && endpoint.isEmpty())
        response = admin(method, path, request.body());
    else
        response = route(method, path, request);
    respond(request, socket, response, delayMs);
    log(method, path, QString::number(response.status));
    return true;
}

void PanelServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    respond(request, socket, notFound(), 0);
}

SimResponse PanelServer::redirectAnswer(const Faults::Redirect &redirect)
{
    SimResponse response = SimResponse::problem(redirect.status, "moved", "Moved", "This resource answers elsewhere.");
    if (redirect.location)
        response.headers.append(qMakePair(QByteArray("Location"), *redirect.location));
    return response;
}

SimResponse PanelServer::api(const QString &method, const QString &path, const QHttpServerRequest &request)
{
    QJsonObject body;
    if (path == u"/api/v1/device-sign-ins") {
        if (method != u"POST")
            return methodNotAllowed();
        if (auto refusal = RequestChecks::refuseJsonPost(request, true, body))
            return *refusal;
        return m_signIns.start(body);
    }
    if (path == u"/api/v1/device-sign-ins/token") {
        if (method != u"POST")
            return methodNotAllowed();
        if (auto refusal = RequestChecks::refuseJsonPost(request, true, body))
            return *refusal;
        return m_signIns.poll(body);
    }
    if (path == u"/api/v1/engine/device") {
        if (method != u"DELETE")
            return methodNotAllowed();
        if (auto refusal = RequestChecks::refuseAccept(request))
            return *refusal;
        QString token;
        if (auto refusal = RequestChecks::refuseBearer(request, token))
            return *refusal;
        return m_signIns.removeDevice(token);
    }
    if (path == u"/api/v1/engine/register") {
        if (method != u"POST")
            return methodNotAllowed();
        if (auto refusal = RequestChecks::refuseJsonPost(request, true, body))
            return *refusal;
        QString token;
        if (auto refusal = RequestChecks::refuseBearer(request, token, true))
            return *refusal;
        return m_coordinator.registerDevice(token, body);
    }
    if (path == u"/api/v1/engine/map") {
        if (method != u"GET")
            return methodNotAllowed();
        if (auto refusal = RequestChecks::refuseAccept(request))
            return *refusal;
        QString token;
        if (auto refusal = RequestChecks::refuseBearer(request, token))
            return *refusal;
        return m_coordinator.map(token);
    }
    return notFound();
}

SimResponse PanelServer::route(const QString &method, const QString &path, const QHttpServerRequest &request)
{
    if (path.startsWith(u"/api/"))
        return api(method, path, request);
    if (path == u"/sim/network") {
        return method == u"GET" ? SimResponse::json(200, SampleNetwork::document(m_coordinator.enrolled()))
                                : methodNotAllowed();
    }
    if (path == u"/sim/usage") {
        // The usage-statistics collector: keeps whatever JSON object it is sent (no "Accept"
        // is asked of it).
        QJsonObject event;
        if (auto refusal = RequestChecks::refuseJsonPost(request, false, event))
            return *refusal;
        m_usageEvents.append(event);
        return SimResponse::empty(204);
    }
    return notFound();
}

SimResponse PanelServer::page(const QString &method, const QString &path, const QHttpServerRequest &request)
{
    if (path == u"/device") {
        if (method != u"GET")
            return methodNotAllowed();
        const QString code = request.query().queryItemValue("user_code", QUrl::FullyDecoded);
        if (code.isEmpty())
            return SimResponse::html(VerificationPage::askForCode(std::nullopt));
        if (const auto info = m_signIns.pageInfo(code))
            return SimResponse::html(VerificationPage::forSignIn(*info));
        SimResponse unknown = SimResponse::html(VerificationPage::askForCode(code));
        unknown.status = 404;
        return unknown;
    }
    if (method != u"POST")
        return methodNotAllowed();
    const QJsonObject body = jsonBody(request.body());
    const QString code = body.value("user_code").toString();
    if (path == u"/device/approve" || path == u"/device/deny") {
        const bool done = path == u"/device/approve" ? m_signIns.approve(code) : m_signIns.deny(code);
        if (!done)
            return SimResponse::problem(409, "not_pending", "Not pending", "This sign-in can no longer be decided.");
        return ok();
    }
    if (path == u"/device/proof") {
        const QJsonValue nonce = body.value("nonce");
        if (!nonce.isString())
            return SimResponse::problem(400, "invalid_request", "Invalid request", "The body must hold \"nonce\".");
        const auto verified = m_signIns.verifyProof(code, nonce.toString());
        if (!verified)
            return SimResponse::problem(404, "not_found", "No proof", "This sign-in offers no proof.");
        return SimResponse::json(200, {{"verified", *verified}});
    }
    return notFound();
}

SimResponse PanelServer::admin(const QString &method, const QString &path, const QByteArray &rawBody)
{
    const QJsonObject body = jsonBody(rawBody);
    const QString endpoint = body.value("endpoint").toString();
    const int count = body.value("count").toInt(1);

    if (path == u"/sim/sign-ins" && method == u"GET")
        return SimResponse::json(200, {{"sign_ins", m_signIns.list()}, {"requests", m_faults.counts()}});
    if (path == u"/sim/usage" && method == u"GET")
        return SimResponse::json(200, {{"events", m_usageEvents}});
    if (method != u"POST")
        return methodNotAllowed();

    static const QString signInPrefix = "/sim/sign-ins/";
    if (path.startsWith(signInPrefix)) {
        const QStringList parts = path.mid(signInPrefix.size()).split(u'/');
        if (parts.size() != 2)
            return notFound();
        bool done = false;
        if (parts[1] == u"approve")
            done = m_signIns.approve(parts[0], body.value("panel_url"));
        else if (parts[1] == u"deny")
            done = m_signIns.deny(parts[0]);
        else if (parts[1] == u"expire")
            done = m_signIns.expire(parts[0]);
        else
            return notFound();
        return done ? ok() : SimResponse::problem(409, "not_pending", "Not pending", "No such sign-in is waiting.");
    }
    if (path == u"/sim/slow-down") {
        m_signIns.slowDown(count);
        return ok();
    }
    const bool needsEndpoint =
        path == u"/sim/faults" || path == u"/sim/delay" || path == u"/sim/drop" || path == u"/sim/redirect";
    if (needsEndpoint && endpoint.isEmpty())
        return SimResponse::problem(400, "invalid_request", "Invalid request", "Name the \"endpoint\".");
    if (path == u"/sim/faults") {
        const int status = body.value("status").toInt();
        if (status < 100 || status > 599)
            return SimResponse::problem(400, "invalid_request", "Invalid request", "\"status\" must be 100-599.");
        m_faults.forceAnswer(endpoint, status, body.value("body").toString().toUtf8(), count);
        return ok();
    }
    if (path == u"/sim/delay") {
        m_faults.delay(endpoint, std::max(0, body.value("ms").toInt()), count);
        return ok();
    }
    if (path == u"/sim/drop") {
        m_faults.drop(endpoint, count);
        return ok();
    }
    if (path == u"/sim/redirect") {
        const int status = body.value("status").toInt(307);
        if (status < 300 || status > 399)
            return SimResponse::problem(400, "invalid_request", "Invalid request", "\"status\" must be 300-399.");
        const QJsonValue location = body.value("location");
        if (!location.isString() && !location.isNull())
            return SimResponse::problem(400, "invalid_request", "Invalid request",
                                        "\"location\" must be a URL, or null for none.");
        std::optional<QByteArray> target;
        if (location.isString())
            target = location.toString().toUtf8();
        m_faults.redirect(endpoint, Faults::Redirect{status, target}, count);
        return ok();
    }
    if (path == u"/sim/older-panel") {
        m_signIns.setOlderPanel(body.value("enabled").toBool(true));
        return ok();
    }
    if (path == u"/sim/settings") {
        if (body.contains("interval"))
            m_signIns.setInterval(body.value("interval").toInt());
        if (body.contains("expires_in"))
            m_signIns.setExpiresIn(body.value("expires_in").toInt());
        if (body.contains("pacing"))
            m_signIns.setPacing(body.value("pacing").toBool(true));
        return ok();
    }
    if (path == u"/sim/reset") {
        m_signIns.reset();
        m_faults.reset();
        m_usageEvents = {};
        return ok();
    }
    return notFound();
}

void PanelServer::respond(const QHttpServerRequest &request, QTcpSocket *socket, const SimResponse &response,
                          int delayMs)
{
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    auto write = [responder, response] {
        responder->writeStatusLine(QHttpServerResponder::StatusCode(response.status));
        if (!response.contentType.isEmpty())
            responder->writeHeader("Content-Type", response.contentType);
        for (const auto &[name, value] : response.headers)
            responder->writeHeader(name, value);
        responder->writeHeader("Content-Length", QByteArray::number(response.body.size()));
        responder->writeBody(response.body);
        if (response.sent)
            response.sent();
    };
    if (delayMs <= 0) {
        write();
        return;
    }
    // The socket is the timer's context: a client that hangs up cancels the late answer.
    QTimer::singleShot(delayMs, socket, write);
}

void PanelServer::log(const QString &method, const QString &path, const QString &outcome) const
{
    // Method, path and status only: queries, headers and bodies may carry codes and tokens.
    if (!m_verbose)
        return;
    std::fprintf(stderr, "%s %s -> %s\n", qPrintable(method), qPrintable(path), qPrintable(outcome));
    std::fflush(stderr);
}
