/*
 * Gathers one HTTP request head and builds the whole answer to it, with no sockets or locks of its
 * own. Bytes go into HeadReader until it reports a head, which decide splits into request line and
 * headers. It then tests host, path, origin, method and gate.used in that order, and the first
 * test that settles the request sets the answer. Only the last step, the 200, changes the gate.
 */
#include "proof/ProofRequest.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace ProofRequest {

namespace {

QByteArray response(const char *status, QList<std::pair<QByteArray, QByteArray>> headers,
                    const QByteArray &body)
{
    std::sort(headers.begin(), headers.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    QByteArray out;
    out.reserve(256 + body.size());
    out += "HTTP/1.1 ";
    out += status;
    out += "\r\nConnection: close\r\n";
    for (const auto &[name, value] : headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    out += body;
    return out;
}

QString trimSpacesAndTabs(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin).toString();
}

// Header names are ASCII tokens; only ASCII letters are folded, so that no other character
// (such as a dotted capital I) can pass for a letter of "host" or "origin".
QString asciiLower(QString text)
{
    for (QChar &c : text) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return text;
}

} // namespace

HeadReader::Step HeadReader::add(QByteArrayView bytes)
{
    if (m_complete)
        return Step::head;
    // The blank line may straddle two reads: look again at the last three bytes already held.
    const qsizetype searchFrom = std::max<qsizetype>(0, m_buffer.size() - 3);
    m_buffer += bytes;
    // With "\r\n\r" held and "\n" arriving, the match starts exactly at searchFrom.
    const qsizetype end = m_buffer.indexOf("\r\n\r\n", searchFrom);
    if (end >= 0) {
        m_head = m_buffer.first(end);
        m_buffer = {};
        m_complete = true;
        return Step::head;
    }
    // At a limit of 8192, exactly 8192 bytes without an end ask for more, and 8193 are tooLong.
    return m_buffer.size() > m_limit ? Step::tooLong : Step::needMore;
}

void HeadReader::clear()
{
    m_buffer = {};
    m_head = {};
    m_complete = false;
}

Answer decide(const QByteArray &head, const QString &expectedHost, Gate &gate, const QByteArray &nonce)
{
    const QStringList lines = QString::fromUtf8(head).split(QStringLiteral("\r\n"));
    // value() yields an empty string for a missing part, so a request line without a target ends
    // in a 404 below.
    const QStringList requestLine = lines.value(0).split(u' ', Qt::SkipEmptyParts);
    const QString method = requestLine.value(0);
    const QString target = requestLine.value(1);
    const QString path = target.left(target.indexOf(u'?')); // the whole target without a '?'

    QHash<QString, QString> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        headers.insert(asciiLower(trimSpacesAndTabs(QStringView(line).first(colon))),
                       trimSpacesAndTabs(QStringView(line).sliced(colon + 1)));
    }

    static const QByteArray notFound = response("404 Not Found", {}, "not found");
    static const QByteArray forbidden = response("403 Forbidden", {}, "forbidden");

    // A missing or different Host gets the same 404 as an unknown path; the port is part of the
    // comparison.
    const auto host = headers.constFind(QStringLiteral("host"));
    if (host == headers.constEnd() || *host != expectedHost)
        return {notFound};
    if (path != QLatin1String(proofPath))
        return {notFound};

    // Only a browser's exact, normalised Origin is accepted: it is echoed back in the answer.
    const QString origin = headers.value(QStringLiteral("origin"));
    const QByteArray originBytes = origin.toUtf8();
    const QList<std::pair<QByteArray, QByteArray>> cors = {
        {"Access-Control-Allow-Origin", originBytes},
        {"Vary", "Origin"},
        {"Cache-Control", "no-store"},
    };

    if (ProofRequest::origin(origin) != origin)
        return {forbidden};
    if (!gate.origins.contains(origin))
        return {forbidden};
    // The preflight is answered before gate.used is looked at, so it does not spend the nonce.
    if (method == u"OPTIONS") {
        return {response("204 No Content",
                         cors + QList<std::pair<QByteArray, QByteArray>>{
                             {"Access-Control-Allow-Methods", "GET"},
                             {"Access-Control-Allow-Private-Network", "true"},
                             {"Access-Control-Max-Age", "60"},
                         },
                         {})};
    }
    if (method != u"GET")
        return {response("405 Method Not Allowed", cors, "use GET")};
    // The CORS headers let the page's script read this status instead of seeing a bare network
    // failure.
    if (gate.used)
        return {response("410 Gone", cors, "already used")};
    // Set before the answer is sent, so a nonce lost on the way is not handed out again.
    gate.used = true;
    // The nonce goes in without JSON escaping, which suits hex digits; 64 of them make a 76-byte
    // body.
    return {response("200 OK", cors + QList<std::pair<QByteArray, QByteArray>>{{"Content-Type", "application/json"}},
                     "{\"nonce\":\"" + nonce + "\"}"),
            true};
}

std::optional<QString> origin(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    const QString scheme = parsed.scheme().toLower();
    if (scheme != u"https" && scheme != u"http")
        return std::nullopt;
    // The ASCII (punycode) form, which is what a browser puts in its Origin header.
    QString host = parsed.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty())
        return std::nullopt;
    // QUrl strips the brackets of an IPv6 host; without them "::1" and a port would run together.
    if (host.contains(u':'))
        host = u'[' + host + u']';
    QString origin = scheme + QStringLiteral("://") + host;
    const int port = parsed.port();
    if (port >= 0 && !(scheme == u"https" && port == 443) && !(scheme == u"http" && port == 80))
        origin += u':' + QString::number(port);
    return origin;
}

} // namespace ProofRequest
