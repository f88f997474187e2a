#include "RequestChecks.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <cmath>

namespace {

// Every value of header `name` (names compare without case), in the order received.
QList<QByteArray> headerValues(const QHttpServerRequest &request, QByteArrayView name)
{
    QList<QByteArray> values;
    for (const auto &[key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            values << value.trimmed();
    }
    return values;
}

// A media type and its parameters, as "type/subtype; name=value; …"; names lower-cased.
struct MediaType
{
    QByteArray type;
    QList<QPair<QByteArray, QByteArray>> parameters;
};

MediaType parseMediaType(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split(';');
    MediaType media{parts.value(0).trimmed().toLower(), {}};
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        QByteArray value = equals < 0 ? QByteArray() : parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        media.parameters.append({parameter.left(equals).trimmed().toLower(), value});
    }
    return media;
}

bool admitsJson(const QByteArray &accept)
{
    for (const QByteArray &range : accept.split(',')) {
        const MediaType media = parseMediaType(range);
        if (media.type != "application/json" && media.type != "application/*" && media.type != "*/*")
            continue;
        double quality = 1.0;
        for (const auto &[name, value] : media.parameters) {
            if (name == "q") {
                bool ok = false;
                quality = value.toDouble(&ok);
                if (!ok)
                    quality = 0;
            }
        }
        if (quality > 0)
            return true;
    }
    return false;
}

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

SimResponse invalidRequest(const QString &detail)
{
    return SimResponse::problem(400, "invalid_request", "Invalid request", detail);
}

int graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// A member that must be a string of `min` to `max` characters without control characters.
std::optional<QString> textProblem(const QJsonObject &object, const char *key, int min, int max)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return QStringLiteral("\"%1\" must be a string").arg(QLatin1String(key));
    const QString text = value.toString();
    if (text.size() < min || text.size() > max || hasControlCharacter(text))
        return QStringLiteral("\"%1\" must hold %2 to %3 characters, none of them a control character")
            .arg(QLatin1String(key))
            .arg(min)
            .arg(max);
    return std::nullopt;
}

// The members an older Panel knows of a DeviceInfo.
const QStringList olderMembers{"name", "os", "app_version", "client"};

} // namespace

namespace RequestChecks {

std::optional<SimResponse> refuseAccept(const QHttpServerRequest &request)
{
    const QList<QByteArray> accept = headerValues(request, "Accept");
    if (accept.isEmpty() || !admitsJson(accept.join(',')))
        return SimResponse::problem(406, "not_acceptable", "Not acceptable",
                                    "This API answers application/json only; say so in \"Accept\".");
    return std::nullopt;
}

std::optional<SimResponse> refuseJsonPost(const QHttpServerRequest &request, bool needsAccept, QJsonObject &body)
{
    const QList<QByteArray> contentType = headerValues(request, "Content-Type");
    bool json = contentType.size() == 1;
    if (json) {
        const MediaType media = parseMediaType(contentType.first());
        json = media.type == "application/json";
        for (const auto &[name, value] : media.parameters)
            json = json && name == "charset" && value.compare("utf-8", Qt::CaseInsensitive) == 0;
    }
    if (!json)
        return SimResponse::problem(415, "unsupported_media_type", "Unsupported media type",
                                    "The body must be sent as \"Content-Type: application/json\".");
    if (needsAccept) {
        if (auto refusal = refuseAccept(request))
            return refusal;
    }
    const QByteArray bytes = request.body();
    if (bytes.size() > maxBodyBytes)
        return SimResponse::problem(413, "content_too_large", "Content too large",
                                    QStringLiteral("The body may hold at most %1 bytes.").arg(maxBodyBytes));
    if (!isValidUtf8(bytes))
        return invalidRequest("the body is not valid UTF-8");
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return invalidRequest("the body must be a JSON object");
    body = document.object();
    return std::nullopt;
}

std::optional<SimResponse> refuseBearer(const QHttpServerRequest &request, QString &token, bool withBody)
{
    if (!withBody && !request.body().isEmpty())
        return invalidRequest("this request takes no body");
    const QList<QByteArray> authorization = headerValues(request, "Authorization");
    if (authorization.isEmpty()) {
        SimResponse refusal = SimResponse::problem(401, "unauthorized", "Unauthorized", "The device token is missing.");
        refusal.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer")));
        return refusal;
    }
    static const QRegularExpression form(QStringLiteral("^Bearer ([A-Za-z0-9._~+/-]+=*)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match =
        authorization.size() == 1 ? form.match(QString::fromLatin1(authorization.first())) : QRegularExpressionMatch();
    if (!match.hasMatch()) {
        SimResponse refusal = invalidRequest("\"Authorization\" must be \"Bearer\", one space and the device token");
        refusal.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer error=\"invalid_request\"")));
        return refusal;
    }
    token = match.captured(1);
    return std::nullopt;
}

std::optional<QString> deviceInfoProblem(const QJsonObject &device, bool olderPanel)
{
    // An older Panel refuses what it does not know; a current one ignores unknown members.
    if (olderPanel) {
        for (const QString &key : device.keys()) {
            if (!olderMembers.contains(key))
                return QStringLiteral("unknown field \"%1\"").arg(key);
        }
    }
    if (!device.value("name").isString())
        return QStringLiteral("\"name\" must be a string");
    const QString name = device.value("name").toString();
    const int nameLength = graphemeCount(name);
    if (nameLength < 1 || nameLength > 63 || hasControlCharacter(name))
        return QStringLiteral("\"name\" must hold 1 to 63 characters, none of them a control character");
    static const QRegularExpression osFamily(QStringLiteral("^[a-z][a-z0-9]{0,31}$"));
    if (!device.value("os").isString() || !osFamily.match(device.value("os").toString()).hasMatch())
        return QStringLiteral("\"os\" must be an operating-system family in lower case, such as \"linux\"");
    if (const auto problem = textProblem(device, "app_version", 1, 64))
        return problem;

    // Optional members are left out when there is nothing to say; null is not a value.
    for (const char *key : {"client", "os_version", "loopback"}) {
        if (device.contains(QLatin1String(key)) && device.value(QLatin1String(key)).isNull())
            return QStringLiteral("\"%1\" must be left out rather than null").arg(QLatin1String(key));
    }
    if (device.contains("client")) {
        if (const auto problem = textProblem(device, "client", 1, 128))
            return problem;
    }
    if (device.contains("os_version")) {
        static const QRegularExpression version(QStringLiteral("^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)(\\.[1-9][0-9]*)?$"));
        const QJsonValue value = device.value("os_version");
        if (!value.isString() || !version.match(value.toString()).hasMatch())
            return QStringLiteral("\"os_version\" must be major.minor, with .patch only when it is 1 or more");
    }
    if (device.contains("loopback")) {
        const QJsonValue loopback = device.value("loopback");
        const QJsonObject offer = loopback.toObject();
        const QJsonValue port = offer.value("port");
        static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
        const bool portOk = port.isDouble() && port.toDouble() >= 1 && port.toDouble() <= 65535
            && port.toDouble() == std::floor(port.toDouble());
        const QJsonValue digest = offer.value("nonce_sha256");
        if (!loopback.isObject() || !portOk || !digest.isString() || !hex64.match(digest.toString()).hasMatch())
            return QStringLiteral("\"loopback\" must hold a port (1-65535) and a lower-case hex SHA-256");
    }
    return std::nullopt;
}

std::optional<QString> tokenRequestProblem(const QJsonObject &body)
{
    return textProblem(body, "device_code", 1, 256);
}

} // namespace RequestChecks
