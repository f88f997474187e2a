#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// engine-sim for one test: its own socket folder (0700) and state folder, test switches, a
// plain client for the test-only "sim" requests, and clean-up of every engine that ran with
// its state folder (the ones the application launched too). Every engine it starts or lets
// the application start also watches the test process and exits when that is gone, so an
// aborted test leaves nothing running.
class EngineSim
{
public:
    EngineSim();
    ~EngineSim();

    EngineSim(const EngineSim &) = delete;
    EngineSim &operator=(const EngineSim &) = delete;

    // The built engine-sim executable.
    static QString executable();

    bool isValid() const { return m_root.isValid(); }
    QString rootDir() const { return m_root.path(); }
    QString socketDir() const;
    QString socketPath() const;
    QString stateDir() const;

    // Switches every engine started from now on reads (<state>/switches.json).
    void setSwitches(const QJsonObject &switches) const;
    // Engines the application launches use this state folder (BRELLOW_ENGINE_SIM_STATE) and end
    // with this process (BRELLOW_ENGINE_SIM_WATCH_PID).
    void exportEnvironment() const;

    // Starts engine-sim detached on this socket and waits (5 s) until it answers "hello".
    bool start(const QStringList &arguments = {}) const;
    // Sends one request over a connection of its own and gives the answer (empty on failure).
    QJsonObject request(QJsonObject request, int timeoutMs = 5000) const;
    // The counts of requests the running engine received, by op.
    QJsonObject counts() const;
    int count(const QString &op) const { return counts().value(op).toInt(); }
    // A "sim" request (switches, grant); true when the engine accepted it.
    bool control(const QJsonObject &fields) const;
    // What the engine recorded: {"starts": [...], "messages": [...]}.
    QJsonObject received() const;
    QString logText() const;

    // Engines started with this state folder that still run.
    QList<qint64> runningPids() const;
    // Those of them that are stopped by a signal (hung, as the "hang_on" switch leaves one).
    QList<qint64> hungPids() const;
    // Ends them (SIGTERM and SIGCONT, then SIGKILL after 3 s); true when none runs afterwards.
    bool stopAll() const;
    // Waits until no engine of this state folder runs.
    bool waitUntilGone(int timeoutMs) const;

private:
    QTemporaryDir m_root;
};
