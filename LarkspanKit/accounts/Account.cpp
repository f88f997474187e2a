#include "accounts/Account.h"

#include "accounts/Partners.h"
#include "json/JsonText.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QTextBoundaryFinder>
#include <cmath>

namespace {

namespace Key {
const QString id = QStringLiteral("id");
const QString panelURL = QStringLiteral("panel_url");
const QString deviceID = QStringLiteral("device_id");
const QString deviceToken = QStringLiteral("device_token");
const QString managedBy = QStringLiteral("managed_by");
const QString network = QStringLiteral("network");
const QString memberName = QStringLiteral("member_name");
const QString memberEmail = QStringLiteral("member_email");
const QString deviceName = QStringLiteral("device_name");
const QString address = QStringLiteral("address");
const QString created = QStringLiteral("created");
const QString ownState = QStringLiteral("own_state");
} // namespace Key

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 referenceDateMSecs = 978307200000;
// Seconds as far as milliseconds stay exact in a double (2^53 ms, some 285,000 years);
// beyond that a value would not read back as written.
constexpr double maxSeconds = 9007199254740.0;

std::optional<double> secondsSinceReferenceDate(const QDateTime &date)
{
    if (!date.isValid())
        return std::nullopt;
    const double seconds = double(date.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
    if (std::fabs(seconds) > maxSeconds)
        return std::nullopt;
    return seconds;
}

std::optional<QDateTime> dateFromSeconds(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > maxSeconds)
        return std::nullopt;
    const qint64 msecs = std::llround(seconds * 1000.0) + referenceDateMSecs;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

bool isText(const QJsonValue &value)
{
    // An object built elsewhere may hold a string that is not valid Unicode (bytes go through
    // JsonText first); it is not text either.
    return value.isString() && value.toString().isValidUtf16();
}

std::optional<QString> requiredText(const QJsonObject &object, const QString &key, bool &ok)
{
    const QJsonValue value = object.value(key);
    if (!isText(value)) {
        ok = false;
        return std::nullopt;
    }
    return value.toString();
}

std::optional<QString> optionalText(const QJsonObject &object, const QString &key, bool &ok)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!isText(value)) {
        ok = false;
        return std::nullopt;
    }
    return value.toString();
}

// Swift's notion of white space for trimming: the Unicode space separators and tab.
bool isTrimmedSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

std::optional<QJsonObject> Account::jsonObject() const
{
    const std::optional<double> seconds = secondsSinceReferenceDate(created);
    if (!seconds)
        return std::nullopt;
    QJsonObject object;
    bool valid = true;
    const auto put = [&](const QString &key, const QString &text) {
        valid = valid && text.isValidUtf16();
        object.insert(key, text);
    };
    const auto putOptional = [&](const QString &key, const std::optional<QString> &text) {
        if (text)
            put(key, *text);
    };
    put(Key::id, id);
    put(Key::panelURL, panelURL);
    put(Key::deviceID, deviceID);
    put(Key::deviceToken, deviceToken);
    putOptional(Key::managedBy, managedBy);
    putOptional(Key::network, network);
    putOptional(Key::memberName, memberName);
    putOptional(Key::memberEmail, memberEmail);
    putOptional(Key::deviceName, deviceName);
    putOptional(Key::address, address);
    object.insert(Key::created, *seconds);
    object.insert(Key::ownState, ownState);
    if (!valid)
        return std::nullopt;
    return object;
}

std::optional<QByteArray> Account::json() const
{
    const std::optional<QJsonObject> object = jsonObject();
    if (!object)
        return std::nullopt;
    return QJsonDocument(*object).toJson(QJsonDocument::Compact);
}

std::optional<Account> Account::fromJsonObject(const QJsonObject &object)
{
    bool ok = true;
    Account account;
    account.id = requiredText(object, Key::id, ok).value_or(QString());
    account.panelURL = requiredText(object, Key::panelURL, ok).value_or(QString());
    account.deviceID = requiredText(object, Key::deviceID, ok).value_or(QString());
    account.deviceToken = requiredText(object, Key::deviceToken, ok).value_or(QString());
    account.managedBy = optionalText(object, Key::managedBy, ok);
    account.network = optionalText(object, Key::network, ok);
    account.memberName = optionalText(object, Key::memberName, ok);
    account.memberEmail = optionalText(object, Key::memberEmail, ok);
    account.deviceName = optionalText(object, Key::deviceName, ok);
    account.address = optionalText(object, Key::address, ok);

    const QJsonValue created = object.value(Key::created);
    const std::optional<QDateTime> date = created.isDouble() ? dateFromSeconds(created.toDouble()) : std::nullopt;
    const QJsonValue ownState = object.value(Key::ownState);
    if (!ok || !date || !ownState.isBool())
        return std::nullopt;
    account.created = *date;
    account.ownState = ownState.toBool();
    return account;
}

std::optional<Account> Account::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject() || !JsonText::holdsOnlyValidText(json))
        return std::nullopt;
    return fromJsonObject(document.object());
}

QString Account::title() const
{
    const QString fallback = QStringLiteral("Network");
    const QString value = network.value_or(QString());
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && isTrimmedSpace(value.at(begin)))
        ++begin;
    while (end > begin && isTrimmedSpace(value.at(end - 1)))
        --end;
    QString name = value.mid(begin, end - begin);
    if (name.isEmpty())
        return fallback;
    if (name.endsWith(u'.'))
        name.chop(1);
    const QLatin1String suffix(".lk.internal");
    if (name.endsWith(suffix))
        name.chop(suffix.size());
    return name.isEmpty() ? fallback : name;
}

QString Account::subtitle() const
{
    if (managedBy)
        return QStringLiteral("Managed by %1").arg(Partners::name(*managedBy));
    if (memberEmail)
        return *memberEmail;
    return memberName.value_or(QString());
}

std::optional<QString> Account::partner() const
{
    if (!managedBy)
        return std::nullopt;
    return Partners::name(*managedBy);
}

QString Account::initial() const
{
    const QString name = title();
    // Walk user-perceived characters, so that a letter outside the BMP (a surrogate pair) or
    // one carrying combining marks comes out whole; the character counts by its first code
    // point.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    qsizetype start = 0;
    while (start < name.size()) {
        qsizetype end = graphemes.toNextBoundary();
        if (end <= start)
            end = name.size();
        const char32_t first = QStringView(name).mid(start, end - start).toUcs4().value(0);
        if (QChar::isLetterOrNumber(first))
            return name.mid(start, end - start).toUpper();
        start = end;
    }
    return QStringLiteral("?");
}
