#include "KeyringTools.h"

#include "secrets/KeychainError.h"
#include "secrets/KeychainItems.h"

#include <QProcess>
#include <QUuid>

namespace {

struct Result
{
    int exitCode = -1;
    QByteArray out;
};

Result run(const QStringList &arguments, const QByteArray &input = {}, bool merged = false)
{
    QProcess process;
    // secret-tool prints the attributes it finds on standard error.
    if (merged)
        process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("secret-tool"), arguments);
    if (!process.waitForStarted(10000))
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
}

} // namespace

namespace KeyringTools {

QString uniqueService(const QString &tag)
{
    return QStringLiteral("app.brellow.Brellow.test.%1.%2").arg(tag, QUuid::createUuid().toString(QUuid::WithoutBraces));
}

QString keyringProblem()
{
    try {
        KeychainItems(uniqueService(QStringLiteral("probe"))).accounts();
        return {};
    } catch (const KeychainError &error) {
        return error.description() + QStringLiteral(" (run the test under `dbus-run-session -- bash scripts/lib/with-keyring`)");
    }
}

void clear(SecretItems &items)
{
    for (const QString &key : items.accounts())
        items.remove(key);
}

int SecretTool::count(const QStringList &attributes)
{
    const Result result = run(QStringList{QStringLiteral("search"), QStringLiteral("--all")} + attributes);
    int items = 0;
    for (const QByteArray &line : result.out.split('\n')) {
        // Every item starts with its object path in brackets.
        if (line.startsWith('['))
            ++items;
    }
    return items;
}

QString SecretTool::search(const QStringList &attributes)
{
    const Result result = run(QStringList{QStringLiteral("search"), QStringLiteral("--all")} + attributes, {}, true);
    return QString::fromUtf8(result.out);
}

QByteArray SecretTool::lookup(const QStringList &attributes)
{
    return run(QStringList{QStringLiteral("lookup")} + attributes).out;
}

bool SecretTool::store(const QString &label, const QStringList &attributes, const QByteArray &secret)
{
    return run(QStringList{QStringLiteral("store"), QStringLiteral("--label=") + label} + attributes, secret).exitCode == 0;
}

void SecretTool::clear(const QStringList &attributes)
{
    run(QStringList{QStringLiteral("clear")} + attributes);
}

} // namespace KeyringTools
