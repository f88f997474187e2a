#include "panel/JsonFields.h"

#include "async/Errors.h"
#include "json/JsonText.h"
#include "panel/PanelDate.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>
#include <cmath>

JsonFields::JsonFields(QJsonObject object, QString path)
    : m_object(std::move(object))
    , m_path(std::move(path))
{
}

JsonFields JsonFields::parse(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(QStringLiteral("The given data was not valid JSON: %1.").arg(error.errorString()));
    if (!document.isObject())
        throw DecodingError(QStringLiteral("Expected a JSON object at the top level."));
    if (!JsonText::holdsOnlyValidText(bytes))
        throw DecodingError(QStringLiteral("The given data holds text that is not valid Unicode."));
    return JsonFields(document.object());
}

std::optional<QJsonValue> JsonFields::member(const QString &key) const
{
    const auto found = m_object.constFind(key);
    if (found == m_object.constEnd() || found->isNull())
        return std::nullopt;
    return *found;
}

QJsonValue JsonFields::required(const QString &key) const
{
    const auto found = m_object.constFind(key);
    if (found == m_object.constEnd())
        throw DecodingError(QStringLiteral("No value associated with key \"%1\".").arg(pathTo(key)));
    if (found->isNull())
        throw DecodingError(QStringLiteral("Expected a value for key \"%1\" but found null.").arg(pathTo(key)));
    return *found;
}

void JsonFields::typeMismatch(const QString &key, const char *expected) const
{
    throw DecodingError(QStringLiteral("Expected %1 for key \"%2\".").arg(QLatin1String(expected), pathTo(key)));
}

QString JsonFields::pathTo(const QString &key) const
{
    return m_path.isEmpty() ? key : m_path + u'.' + key;
}

QString JsonFields::requiredString(const QString &key) const
{
    const QJsonValue value = required(key);
    if (!value.isString())
        typeMismatch(key, "a string");
    return value.toString();
}

std::optional<QString> JsonFields::optionalString(const QString &key) const
{
    const auto value = member(key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        typeMismatch(key, "a string");
    return value->toString();
}

qint64 JsonFields::requiredInt64(const QString &key) const
{
    const QJsonValue value = required(key);
    if (!value.isDouble())
        typeMismatch(key, "an integer");
    // Integers written without a fraction keep all 64 bits; others arrive as doubles.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9.2233720368547758e18
        || number >= 9.2233720368547758e18)
        typeMismatch(key, "an integer");
    return static_cast<qint64>(number);
}

std::optional<QDateTime> JsonFields::optionalDate(const QString &key) const
{
    const auto value = member(key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        typeMismatch(key, "a date string");
    const QString text = value->toString();
    const auto date = PanelDate::parse(text);
    if (!date)
        throw DecodingError(QStringLiteral("bad date %1").arg(text));
    return date;
}

JsonFields JsonFields::requiredObject(const QString &key) const
{
    const QJsonValue value = required(key);
    if (!value.isObject())
        typeMismatch(key, "an object");
    return JsonFields(value.toObject(), pathTo(key));
}

std::optional<JsonFields> JsonFields::optionalObject(const QString &key) const
{
    const auto value = member(key);
    if (!value)
        return std::nullopt;
    if (!value->isObject())
        typeMismatch(key, "an object");
    return JsonFields(value->toObject(), pathTo(key));
}
