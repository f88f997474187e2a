#pragma once

#include "TunnelBackend.h"

#include <QProcess>

// The userspace WireGuard of Debian's wireguard-go: started as this engine's child in foreground
// mode (`wireguard-go -f <interface>`), configured over its UAPI socket. The child gets
// PR_SET_PDEATHSIG, so it never outlives the engine; when it dies on its own, died() is emitted.
// wireguard-go creates the TUN interface and removes it when it exits.
class WireGuardGoBackend : public TunnelBackend
{
    Q_OBJECT

public:
    // `program`: the wireguard-go executable.
    explicit WireGuardGoBackend(QString program, QObject *parent = nullptr);
    ~WireGuardGoBackend() override;

    QCoro::Task<void> up(QString name, QByteArray privateKey, quint16 listenPort) override;
    QString interfaceName() const override { return m_name; }
    quint16 listenPort() const override { return m_listenPort; }
    bool setPeers(const QList<PeerConfig> &peers, QString *error) override;
    QHash<QByteArray, PeerStats> peerStats() override;
    void down() override;
    bool isUp() const override;

    // The child's process id, 0 when none runs.
    qint64 processId() const;

private:
    QString m_program;
    QString m_name;
    quint16 m_listenPort = 0;
    QProcess *m_process = nullptr;
    QHash<QByteArray, PeerConfig> m_peers; // what the device holds now, by public key
};
