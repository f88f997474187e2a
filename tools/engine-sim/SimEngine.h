#pragma once

#include "LinkEngine.h"
#include "LinkProtocol.h"
#include "SimSwitches.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QNetworkAccessManager;

// The behaviour of engine-sim: a tunnel that connects and disconnects with short delays, a
// state per profile on disk, the provider messages, and the test switches. It carries no
// traffic. Secrets it receives are kept only in its own state files (0600 in a 0700 folder),
// never in its log.
class SimEngine : public LinkEngine
{
    Q_OBJECT

public:
    SimEngine(QString stateDir, SimSwitches switches, QString shortVersion, QString bundleVersion, QObject *parent = nullptr);

    // Makes sure the state folder is private (see PrivateFolder) and records this process; false
    // with `error` set when it cannot.
    bool prepare(QString *error);
    void handle(const QString &op, const QJsonObject &request, const Reply &reply) override;
    // Appends one line to <state>/engine.log. Never pass a secret.
    void log(const QString &line) const override;
    // Stops the tunnel at once (the engine is going away).
    void shutDown();

private:
    using Status = LinkProtocol::Status;
    static constexpr Status disconnected = LinkProtocol::disconnected;
    static constexpr Status connecting = LinkProtocol::connecting;
    static constexpr Status connected = LinkProtocol::connected;
    static constexpr Status disconnecting = LinkProtocol::disconnecting;

    QJsonObject hello() const;
    void answerHello(const Reply &reply);
    void start(const QJsonObject &request, const Reply &reply);
    void stop(const Reply &reply);
    void message(const QJsonObject &request, const Reply &reply);
    void sim(const QJsonObject &request, const Reply &reply);
    void answerMessage(const QJsonObject &message, const std::function<void(std::optional<QByteArray>)> &done);
    void buildStatus(const std::function<void(QByteArray)> &done);
    QJsonObject fixedNetwork() const;
    void setStatus(Status status);
    void crashIfAsked(const QString &name) const;
    // Stops this process (SIGSTOP) on that request, once: a hung engine, socket still open.
    void hangIfAsked(const QString &name);

    QString profilePath(const QString &profile) const;
    QJsonObject loadProfile() const;
    void saveProfile(const QJsonObject &state) const;
    void forgetProfile(const QString &profile) const;
    void pruneProfiles(const QStringList &keep) const;
    void record(const QString &list, const QJsonObject &entry) const;
    bool writePrivateFile(const QString &path, const QByteArray &contents) const;

    QString m_stateDir;
    SimSwitches m_switches;
    QString m_shortVersion;
    QString m_bundleVersion;
    Status m_status = disconnected;
    QString m_profile; // empty: the default state
    QString m_device;  // the device id the running tunnel uses
    bool m_signingOut = false;
    QTimer m_transition;
    QHash<QString, int> m_counts;
    QNetworkAccessManager *m_network = nullptr;
};
