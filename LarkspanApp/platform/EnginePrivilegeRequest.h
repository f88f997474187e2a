#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

// Asks for the tunnel engine's privilege the desktop's way: pkexec runs brellow-grant-engine
// (the polkit action app.brellow.Brellow.grant-engine, an administrator's password), which gives
// the installed engine CAP_NET_ADMIN. The engine notices the change of its file and ends, and the
// activation that waits for its approval starts it again, ready. One request at a time.
class EnginePrivilegeRequest : public QObject
{
    Q_OBJECT
public:
    explicit EnginePrivilegeRequest(QObject *parent = nullptr);
    ~EnginePrivilegeRequest() override;

    // pkexec and the helper beside the installed engine. Test builds may replace it with
    // BRELLOW_TEST_PRIVILEGE_COMMAND (a program that takes no arguments).
    static QStringList command();

    bool isRunning() const { return m_process != nullptr; }
    // Starts the request; does nothing while one runs.
    void start();

signals:
    // The request ended: granted, or why not (dismissed, refused, or the helper's own sentence).
    void finished(bool granted, const QString &text);

private:
    QProcess *m_process = nullptr;
};
