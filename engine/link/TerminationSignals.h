#pragma once

#include <QObject>
#include <functional>

// SIGTERM and SIGINT turned into a call on the event loop (through a self-pipe), so that an
// engine stops its tunnel and its listener cleanly before it exits; SIGPIPE is ignored.
namespace TerminationSignals {

// Installs the handlers; `onSignal` runs on `context`'s thread once per signal received.
bool install(QObject *context, std::function<void()> onSignal);

} // namespace TerminationSignals
