#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>

// The Panel's answer to a started sign-in (a device authorization response, RFC 8628 style:
// "verification_url" for the plain page, an absolute "expires_at", a required "interval").
// `deviceCode` is a secret: it is never logged or shown.
struct SignInStart
{
    QString deviceCode;
    QString userCode;
    QString verificationURL;
    std::optional<QString> verificationURIComplete;
    std::optional<QDateTime> expiresAt;
    qint64 interval = 0;

    // The page to open for the user, or nothing when the Panel gave no usable one. A complete
    // link on another host than the plain page is never opened.
    std::optional<QUrl> link() const;
    // Whether `link` is the page with the user code already filled in.
    bool prefilled() const;
    // The host to show the user: that of `link`, else the page text as received.
    QString host() const;

    // `text` as a URL that may be opened in the browser: https to any host, or http to this
    // computer only; never with user information. Nothing otherwise.
    static std::optional<QUrl> safeURL(const QString &text);

    QJsonObject toJson() const;
    QByteArray encoded() const;
    // Throws DecodingError.
    static SignInStart decode(const QByteArray &bytes);

    bool operator==(const SignInStart &) const = default;
};
