#include "panel/PanelProblem.h"

#include "json/JsonText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

PanelProblem::PanelProblem(qint64 status, QString code, QString title, std::optional<QString> detail)
    : status(status)
    , code(std::move(code))
    , title(std::move(title))
    , detail(std::move(detail))
{
}

PanelProblem PanelProblem::from(const QByteArray &body, qint64 status)
{
    std::optional<QString> bodyCode, bodyTitle, bodyDetail;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A body holding text that is not text (an unpaired surrogate) is no problem body at all.
    if (error.error == QJsonParseError::NoError && document.isObject() && JsonText::holdsOnlyValidText(body)) {
        const QJsonObject object = document.object();
        bool wellFormed = true;
        auto read = [&](const char *key, std::optional<QString> &into) {
            const QJsonValue value = object.value(QLatin1String(key));
            if (value.isUndefined() || value.isNull())
                return;
            if (!value.isString()) {
                wellFormed = false;
                return;
            }
            into = value.toString();
        };
        read("code", bodyCode);
        read("title", bodyTitle);
        read("detail", bodyDetail);
        // One member of the wrong type makes the whole body unreadable, as for any record.
        if (!wellFormed)
            bodyCode = bodyTitle = bodyDetail = std::nullopt;
    }
    return PanelProblem(status, bodyCode && !bodyCode->isEmpty() ? *bodyCode : reasonCode(status),
                        bodyTitle.value_or(QString()), bodyDetail);
}

QString PanelProblem::reasonCode(qint64 status)
{
    const char *phrase = nullptr;
    switch (status) {
    case 100: phrase = "continue"; break;
    case 101: phrase = "switching protocols"; break;
    case 200: phrase = "ok"; break;
    case 201: phrase = "created"; break;
    case 202: phrase = "accepted"; break;
    case 203: phrase = "non-authoritative information"; break;
    case 204: phrase = "no content"; break;
    case 205: phrase = "reset content"; break;
    case 206: phrase = "partial content"; break;
    case 300: phrase = "multiple choices"; break;
    case 301: phrase = "moved permanently"; break;
    case 302: phrase = "found"; break;
    case 303: phrase = "see other"; break;
    case 304: phrase = "not modified"; break;
    case 305: phrase = "use proxy"; break;
    case 307: phrase = "temporary redirect"; break;
    case 308: phrase = "permanent redirect"; break;
    case 400: phrase = "bad request"; break;
    case 401: phrase = "unauthorized"; break;
    case 402: phrase = "payment required"; break;
    case 403: phrase = "forbidden"; break;
    case 404: phrase = "not found"; break;
    case 405: phrase = "method not allowed"; break;
    case 406: phrase = "not acceptable"; break;
    case 407: phrase = "proxy authentication required"; break;
    case 408: phrase = "request timeout"; break;
    case 409: phrase = "conflict"; break;
    case 410: phrase = "gone"; break;
    case 411: phrase = "length required"; break;
    case 412: phrase = "precondition failed"; break;
    case 413: phrase = "content too large"; break;
    case 414: phrase = "uri too long"; break;
    case 415: phrase = "unsupported media type"; break;
    case 416: phrase = "range not satisfiable"; break;
    case 417: phrase = "expectation failed"; break;
    case 421: phrase = "misdirected request"; break;
    case 422: phrase = "unprocessable content"; break;
    case 426: phrase = "upgrade required"; break;
    case 428: phrase = "precondition required"; break;
    case 429: phrase = "too many requests"; break;
    case 431: phrase = "request header fields too large"; break;
    case 451: phrase = "unavailable for legal reasons"; break;
    case 500: phrase = "internal server error"; break;
    case 501: phrase = "not implemented"; break;
    case 502: phrase = "bad gateway"; break;
    case 503: phrase = "service unavailable"; break;
    case 504: phrase = "gateway timeout"; break;
    case 505: phrase = "http version not supported"; break;
    case 511: phrase = "network authentication required"; break;
    default:
        if (status >= 100 && status < 200)
            phrase = "informational";
        else if (status >= 200 && status < 300)
            phrase = "success";
        else if (status >= 300 && status < 400)
            phrase = "redirection";
        else if (status >= 400 && status < 500)
            phrase = "client error";
        else
            phrase = "server error";
    }
    return QString::fromLatin1(phrase).replace(u' ', u'_');
}

QString PanelProblem::description() const
{
    if (detail)
        return *detail;
    if (!title.isEmpty())
        return title;
    return QStringLiteral("Brellow answered %1.").arg(status);
}

bool PanelProblem::operator==(const PanelProblem &other) const
{
    return status == other.status && code == other.code && title == other.title && detail == other.detail;
}
