#pragma once

#include <QString>

// The four anonymous usage events.
enum class UsageEvent { appOpened, signedIn, connected, disconnected };

// The event's name on the wire ("app_opened", "signed_in", "connected", "disconnected").
QString rawValue(UsageEvent event);
