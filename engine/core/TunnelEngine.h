#pragma once

#include "CoordinatorClient.h"
#include "LinkEngine.h"
#include "LinkProtocol.h"
#include "NetworkMap.h"
#include "ProfileStore.h"

#include <QJsonObject>
#include <QTimer>
#include <optional>

class QNetworkAccessManager;
class TunnelBackend;

// brellow-engine's side of the engine link: one tunnel at a time for one profile. A start
// brings the WireGuard interface up, registers this computer's key at the coordinator (with the
// sign-in's auth key the first time, the device token after), sets the address and the route,
// and then follows the Network's map, changing the peers in place. Stop, quit and sign-out take
// everything down again. Secrets stay in the profile store; the log names none.
class TunnelEngine : public LinkEngine
{
    Q_OBJECT

public:
    struct Settings
    {
        QString stateFolder;
        QString shortVersion;
        QString bundleVersion;
        QString approvalText;  // the sentence a start gets while the privilege is missing
        // The engine's own file. While the privilege is missing, the engine watches it: once the
        // file carries the capability (granted after this process started, which file
        // capabilities cannot reach), the engine ends so that its next start has it.
        QString executable;
        QString interfacePrefix = QStringLiteral("brellow");
    };

    TunnelEngine(Settings settings, TunnelBackend *backend, QObject *parent = nullptr);
    ~TunnelEngine() override;

    bool prepare(QString *error);
    void handle(const QString &op, const QJsonObject &request, const Reply &reply) override;
    void log(const QString &line) const override;
    // Takes the tunnel down at once (the engine is going away).
    void shutDown();

signals:
    // The running tunnel ended: its pending waits end now.
    void interrupted();

private:
    using Status = LinkProtocol::Status;

    QCoro::Task<void> pause(int milliseconds);
    QJsonObject hello() const;
    void start(const QJsonObject &request, const Reply &reply);
    void stop();
    void message(const QJsonObject &request, const Reply &reply);
    void setStatus(Status status);
    void checkPrivilege();

    // The running tunnel, from up to the end of its generation.
    QCoro::Task<void> run(quint64 generation);
    QCoro::Task<void> signOutStart(quint64 generation);
    QCoro::Task<void> signOut(Reply reply, quint64 generation);
    QCoro::Task<void> recover(quint64 generation, QString why);
    QCoro::Task<bool> registerHere(quint64 generation);
    QCoro::Task<void> poll(quint64 generation);
    QCoro::Task<bool> bringUp(quint64 generation);

    bool live(quint64 generation) const { return generation == m_generation; }
    void applyMap(const NetworkMap &map);
    bool configureInterface();
    void tearDown();
    QString chooseInterfaceName() const;
    QJsonObject registration() const;
    QStringList endpoints() const;
    QByteArray statusDocument();
    void saveState();

    Settings m_settings;
    ProfileStore m_store;
    TunnelBackend *m_backend;
    QNetworkAccessManager *m_network;
    CoordinatorClient m_coordinator;
    Status m_status = LinkProtocol::disconnected;
    LinkProtocol::Owner m_owner;
    QJsonObject m_state;          // the running profile's state, as stored
    std::optional<NetworkMap> m_map;
    QString m_interface;
    QString m_panelProblem;       // why the last request to the Panel failed, empty when it worked
    bool m_ready = false;
    bool m_fileGrantedAtStart = false;
    quint64 m_generation = 0;
    QTimer m_privilegeCheck;
};
