#pragma once

#include <QJsonObject>
#include <QString>

class JsonFields;

// The local proof listener a sign-in offers to the Panel's page: its port on 127.0.0.1 and the
// SHA-256 of its nonce text as 64 lower-case hex digits. The nonce itself never leaves the
// listener except to the page.
struct LoopbackOffer
{
    qint64 port = 0;
    QString nonceSHA256;

    QJsonObject toJson() const;
    // Throws DecodingError.
    static LoopbackOffer fromJson(const JsonFields &fields);

    bool operator==(const LoopbackOffer &) const = default;
};
