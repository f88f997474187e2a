#include "platform/EnginePrivilegeRequest.h"

#include "BuildSettings.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <utility>

namespace {

// pkexec's own statuses: the user dismissed the dialog, or was not authorised.
constexpr int pkexecDismissed = 126;
constexpr int pkexecNotAuthorized = 127;

} // namespace

EnginePrivilegeRequest::EnginePrivilegeRequest(QObject *parent)
    : QObject(parent)
{
}

EnginePrivilegeRequest::~EnginePrivilegeRequest()
{
    // A request still waiting for the password goes on without us: pkexec's dialog is the
    // desktop's, and the engine notices the grant by itself.
    if (m_process) {
        m_process->disconnect(this);
        m_process->setParent(nullptr);
        QObject::connect(m_process, &QProcess::finished, m_process, &QObject::deleteLater);
    }
}

QStringList EnginePrivilegeRequest::command()
{
#ifdef BRELLOW_TEST_HOOKS
    const QString replaced = qEnvironmentVariable("BRELLOW_TEST_PRIVILEGE_COMMAND");
    if (!replaced.isEmpty())
        return {replaced};
#endif
    const QString helper = QFileInfo(QString::fromUtf8(BuildSettings::enginePath)).absolutePath() + QStringLiteral("/brellow-grant-engine");
    return {QStringLiteral("pkexec"), helper};
}

void EnginePrivilegeRequest::start()
{
    if (m_process)
        return;
    const QStringList argv = command();
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setStandardInputFile(QProcess::nullDevice());
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        QProcess *process = std::exchange(m_process, nullptr);
        const QString text = QStringLiteral("Could not ask for the privilege: %1").arg(process->errorString());
        process->deleteLater();
        emit finished(false, text);
    });
    connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        QProcess *process = std::exchange(m_process, nullptr);
        if (!process)
            return;
        const QString said = QString::fromUtf8(process->readAllStandardError()).trimmed().section(QLatin1Char('\n'), -1);
        process->deleteLater();
        if (status == QProcess::NormalExit && exitCode == 0) {
            emit finished(true, {});
            return;
        }
        if (status == QProcess::NormalExit && (exitCode == pkexecDismissed || exitCode == pkexecNotAuthorized))
            emit finished(false, QStringLiteral("The request for the privilege was dismissed or not authorised."));
        else
            emit finished(false, said.isEmpty() ? QStringLiteral("The privilege was not granted.") : said);
    });
    m_process->start(argv.first(), argv.mid(1));
}
