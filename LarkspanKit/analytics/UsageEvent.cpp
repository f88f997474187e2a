#include "analytics/UsageEvent.h"

QString rawValue(UsageEvent event)
{
    switch (event) {
    case UsageEvent::appOpened:
        return QStringLiteral("app_opened");
    case UsageEvent::signedIn:
        return QStringLiteral("signed_in");
    case UsageEvent::connected:
        return QStringLiteral("connected");
    case UsageEvent::disconnected:
        return QStringLiteral("disconnected");
    }
    return {};
}
