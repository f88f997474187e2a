#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QCoroTask>

// One WireGuard peer as the engine configures it.
struct PeerConfig
{
    QByteArray publicKey;   // 32 bytes
    QString allowedIP;      // the peer's Network address, "a.b.c.d/32"
    QString endpoint;       // "address:port", empty when the peer has none
    int keepaliveSeconds = 25;
};

// What WireGuard says about a peer.
struct PeerStats
{
    qint64 lastHandshakeSeconds = 0; // Unix time; 0: never
    qint64 rxBytes = 0;
    qint64 txBytes = 0;
};

// The WireGuard device under the engine: where the userspace implementation (wireguard-go) sits
// now and a kernel backend can go later. It owns the interface: up() creates it, down() removes
// it (and with it its addresses and routes). Peers are changed in place, never by recreating the
// interface.
class TunnelBackend : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Creates the interface `name` with this private key, listening on `listenPort` (0: any
    // free port). Throws std::runtime_error with a sentence when it cannot.
    virtual QCoro::Task<void> up(QString name, QByteArray privateKey, quint16 listenPort) = 0;
    virtual QString interfaceName() const = 0;
    virtual quint16 listenPort() const = 0;
    // Makes the peers exactly these: new ones added, changed ones updated, the others removed.
    virtual bool setPeers(const QList<PeerConfig> &peers, QString *error) = 0;
    // Keyed by the peer's public key (32 bytes).
    virtual QHash<QByteArray, PeerStats> peerStats() = 0;
    // Removes the interface and stops whatever serves it. Safe to call when it is down.
    virtual void down() = 0;
    virtual bool isUp() const = 0;

signals:
    // The device went away on its own (its process died).
    void died(const QString &why);
};
