#include "SimSwitches.h"

#include <QVariant>

namespace {

// A delay in whole milliseconds, at most ten minutes.
bool milliseconds(const QJsonValue &value, int *result)
{
    const QVariant number = value.toVariant();
    if (number.typeId() != QMetaType::LongLong || number.toLongLong() < 0 || number.toLongLong() > 600000)
        return false;
    *result = int(number.toLongLong());
    return true;
}

} // namespace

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
        } else if (key == u"hang_on") {
            if (!value.isString() && !value.isNull())
                return wrong("a text or null");
            next.hangOn = value.toString();
        } else if (key == u"reply_delay_ms") {
            if (!milliseconds(value, &next.replyDelayMs))
                return wrong("a number of milliseconds");
        } else if (key == u"hello_delay_ms") {
            if (!milliseconds(value, &next.helloDelayMs))
                return wrong("a number of milliseconds");
        } else if (key == u"refuse_hello") {
            if (!value.isString() && !value.isNull())
                return wrong("a text or null");
            next.refuseHello = value.toString();
        } else if (key == u"start_answer_delay_ms") {
            if (!milliseconds(value, &next.startAnswerDelayMs))
                return wrong("a number of milliseconds");
        } else if (key == u"status_event_delay_ms") {
            if (!milliseconds(value, &next.statusEventDelayMs))
                return wrong("a number of milliseconds");
        } else if (key == u"status_reply_delay_ms") {
            if (!milliseconds(value, &next.statusReplyDelayMs))
                return wrong("a number of milliseconds");
        } else if (key == u"protocol") {
            const QVariant number = value.toVariant();
            if (number.typeId() != QMetaType::LongLong || number.toLongLong() < 0 || number.toLongLong() > 1000000)
                return wrong("a whole number");
            next.protocol = int(number.toLongLong());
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
        {QStringLiteral("hang_on"), hangOn.isEmpty() ? QJsonValue() : QJsonValue(hangOn)},
        {QStringLiteral("reply_delay_ms"), replyDelayMs},
        {QStringLiteral("sign_out_reply"), signOutReply ? QJsonValue(QString::fromUtf8(*signOutReply)) : QJsonValue()},
        {QStringLiteral("hello_delay_ms"), helloDelayMs},
        {QStringLiteral("refuse_hello"), refuseHello.isEmpty() ? QJsonValue() : QJsonValue(refuseHello)},
        {QStringLiteral("start_answer_delay_ms"), startAnswerDelayMs},
        {QStringLiteral("status_event_delay_ms"), statusEventDelayMs},
        {QStringLiteral("status_reply_delay_ms"), statusReplyDelayMs},
        {QStringLiteral("protocol"), protocol},
    };
}
