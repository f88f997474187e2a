#include "SimSwitches.h"

bool SimSwitches::merge(const QJsonObject &object, QString *error)
{
    SimSwitches next = *this;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        const auto wrong = [&](const char *type) {
            *error = QStringLiteral("switch \"%1\" must be %2").arg(key, QLatin1String(type));
            return false;
        };
        if (key == u"needs_approval") {
            if (!value.isBool())
                return wrong("a boolean");
            next.needsApproval = value.toBool();
        } else if (key == u"refuse_start") {
            if (!value.isString() && !value.isNull())
                return wrong("a text or null");
            next.refuseStart = value.toString();
        } else if (key == u"never_stop") {
            if (!value.isBool())
                return wrong("a boolean");
            next.neverStop = value.toBool();
        } else if (key == u"garbage_status") {
            if (!value.isBool())
                return wrong("a boolean");
            next.garbageStatus = value.toBool();
        } else if (key == u"crash_on") {
            if (!value.isString() && !value.isNull())
                return wrong("a text or null");
            next.crashOn = value.toString();
        } else if (key == u"reply_delay_ms") {
            if (!value.isDouble() || value.toDouble() < 0 || value.toDouble() > 600000)
                return wrong("a number of milliseconds");
            next.replyDelayMs = value.toInt();
        } else if (key == u"sign_out_reply") {
            if (!value.isString() && !value.isNull())
                return wrong("a text or null");
            next.signOutReply = value.isNull() ? std::nullopt : std::optional(value.toString().toUtf8());
        } else {
            *error = QStringLiteral("unknown switch \"%1\"").arg(key);
            return false;
        }
    }
    *this = next;
    return true;
}

QJsonObject SimSwitches::toJson() const
{
    return {
        {QStringLiteral("needs_approval"), needsApproval},
        {QStringLiteral("refuse_start"), refuseStart.isEmpty() ? QJsonValue() : QJsonValue(refuseStart)},
        {QStringLiteral("never_stop"), neverStop},
        {QStringLiteral("garbage_status"), garbageStatus},
        {QStringLiteral("crash_on"), crashOn.isEmpty() ? QJsonValue() : QJsonValue(crashOn)},
        {QStringLiteral("reply_delay_ms"), replyDelayMs},
        {QStringLiteral("sign_out_reply"), signOutReply ? QJsonValue(QString::fromUtf8(*signOutReply)) : QJsonValue()},
    };
}
