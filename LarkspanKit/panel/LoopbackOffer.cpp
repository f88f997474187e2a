#include "panel/LoopbackOffer.h"

#include "panel/JsonFields.h"

QJsonObject LoopbackOffer::toJson() const
{
    return {{QStringLiteral("port"), port}, {QStringLiteral("nonce_sha256"), nonceSHA256}};
}

LoopbackOffer LoopbackOffer::fromJson(const JsonFields &fields)
{
    LoopbackOffer offer;
    offer.port = fields.requiredInt64(QStringLiteral("port"));
    offer.nonceSHA256 = fields.requiredString(QStringLiteral("nonce_sha256"));
    return offer;
}
