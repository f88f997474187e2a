#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The configuration of a private session bus listening on `socketPath`: no service folders, so
// nothing can be activated on it (no keyring daemon, no prompter) unless a test starts it.
QByteArray privateBusConfig(const QString &socketPath);

// A gnome-keyring of one test's own, on a private session bus, for what a test must not do to
// the keyring that the other tests share: lock its default collection, stop and restart its
// daemon. start() points this process's session bus at it, so it must run before anything in
// the process has used the session bus (D-Bus keeps the first connection).
class PrivateKeyring
{
public:
    PrivateKeyring();
    // Stops the keyring daemon; the bus itself ends shortly after this process does.
    ~PrivateKeyring();

    // Starts the bus and the daemon with an unlocked default collection; empty on success,
    // else what went wrong.
    QString start();
    // Ends the daemon (by its pid) and waits until its name has left the bus.
    bool stopDaemon();
    // Starts the daemon again over the same keyring files, unlocked; waits until it owns its
    // name on the bus.
    bool startDaemon();

    // The password of the default collection.
    QByteArray password() const { return m_password; }
    QString busAddress() const { return m_busAddress; }

private:
    QProcessEnvironment daemonEnvironment() const;

    QTemporaryDir m_root;
    QByteArray m_password;
    QString m_busAddress;
    QProcess m_daemon;
};
