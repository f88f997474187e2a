#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QObject;

// The engine's half of a sign-out: it asks the device's Panel to remove this computer
// (DELETE {panel}/api/v1/engine/device with the device token), as the real engine does. Only a
// local Panel (http on a loopback address, such as panel-sim) is asked; engine-sim reaches no
// other. Redirects are not followed and the request has a bound of its own.
namespace PanelRemoval {

// How long the engine waits for the Panel's answer.
constexpr int timeoutMs = 10000;

// Whether engine-sim asks this Panel itself.
bool isLocalPanel(const QUrl &panel);

// Sends the removal and calls `done` once, with an empty text when the Panel confirmed it (any
// 2xx) and otherwise with a sentence saying what went wrong. `context` ends the wait with it.
void remove(QNetworkAccessManager *network, QObject *context, const QUrl &panel, const QString &deviceToken,
            std::function<void(QString problem)> done);

} // namespace PanelRemoval
