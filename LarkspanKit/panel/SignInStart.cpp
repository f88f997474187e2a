/*
 * Turns the Panel's sign-in answer to and from JSON and picks the page to open for it. decode
 * keeps the URLs as received, without judging them; link puts them through safeURL on each call.
 * prefilled and host build on link, so what they report matches the page that is opened.
 */
#include "panel/SignInStart.h"

#include "panel/JsonFields.h"
#include "panel/PanelDate.h"
#include "panel/UrlText.h"

#include <QJsonDocument>


std::optional<QUrl> SignInStart::safeURL(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    const QString host = url.host();
    if (host.isEmpty() || !url.userName().isEmpty() || !url.password().isEmpty() || UrlText::hasUserInfo(text))
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return url;
    if (scheme == u"http"
        && (host == u"localhost" || host == u"127.0.0.1" || host == u"::1"))
        return url;
    return std::nullopt;
}

std::optional<QUrl> SignInStart::link() const
{
    const auto plain = safeURL(verificationURL);
    if (verificationURIComplete) {
        if (const auto complete = safeURL(*verificationURIComplete)) {
            // Only the hosts are compared, so scheme, port and path may differ. Without a usable
            // plain page there is nothing to compare with, and the complete link stands by itself.
            if (!plain || complete->host().toLower() == plain->host().toLower())
                return complete;
            return plain;
        }
    }
    return plain;
}

bool SignInStart::prefilled() const
{
    const auto opened = link();
    if (!opened || !verificationURIComplete)
        return false;
    // When link fell back to the plain page this is false, unless both texts give the same URL.
    return opened == safeURL(*verificationURIComplete);
}

QString SignInStart::host() const
{
    if (const auto opened = link())
        return opened->host();
    return verificationURL;
}

QJsonObject SignInStart::toJson() const
{
    QJsonObject object{
        {QStringLiteral("device_code"), deviceCode},
        {QStringLiteral("user_code"), userCode},
        {QStringLiteral("verification_url"), verificationURL},
        {QStringLiteral("interval"), interval},
    };
    // An unset optional leaves its key out instead of writing a null.
    if (verificationURIComplete)
        object.insert(QStringLiteral("verification_uri_complete"), *verificationURIComplete);
    if (expiresAt)
        object.insert(QStringLiteral("expires_at"), PanelDate::format(*expiresAt));
    return object;
}

QByteArray SignInStart::encoded() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

SignInStart SignInStart::decode(const QByteArray &bytes)
{
    const JsonFields fields = JsonFields::parse(bytes);
    SignInStart start;
    start.deviceCode = fields.requiredString(QStringLiteral("device_code"));
    start.userCode = fields.requiredString(QStringLiteral("user_code"));
    start.verificationURL = fields.requiredString(QStringLiteral("verification_url"));
    start.verificationURIComplete = fields.optionalString(QStringLiteral("verification_uri_complete"));
    start.expiresAt = fields.optionalDate(QStringLiteral("expires_at"));
    start.interval = fields.requiredInt64(QStringLiteral("interval"));
    return start;
}
