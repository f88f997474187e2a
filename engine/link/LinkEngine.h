#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>

// What the link server hands requests to: engine-sim and brellow-engine each implement it. The
// server does the framing, the peer check, the lock and the folder rules; the engine answers the
// ops (hello, start, stop, message, quit and any of its own) and emits its events.
class LinkEngine : public QObject
{
    Q_OBJECT

public:
    // Takes the answer to one request (without its id); the server adds the id.
    using Reply = std::function<void(const QJsonObject &answer)>;

    using QObject::QObject;

    // One request whose "op" is a text; answered exactly once through `reply`, now or later.
    virtual void handle(const QString &op, const QJsonObject &request, const Reply &reply) = 0;
    // Records one line of what the engine did. Never pass a secret.
    virtual void log(const QString &line) const = 0;

signals:
    // An event for every connected client.
    void event(const QJsonObject &event);
    // A client asked the engine to quit; answered already.
    void quitRequested();
    // Bytes for every connected client as they are (tests of a misbehaving engine).
    void rawBroadcast(const QByteArray &bytes);
};
