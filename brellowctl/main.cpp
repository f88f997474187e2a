// brellowctl: Brellow's command-line companion. It drives the running instance over the session
// bus (its actions and its state interface, nothing else) and never starts one.

#include "AppConnection.h"
#include "BuildSettings.h"
#include "CtlCommand.h"
#include "StateWatcher.h"
#include "StatusReport.h"

#include <QCoreApplication>
#include <QDBusVariant>
#include <QJsonDocument>
#include <cstdio>

namespace {

// These numbers are the exit status of the process and are listed in CtlCommand::usage, so the two
// must be changed together.
enum ExitStatus { done = 0, refused = 1, usageError = 2, notRunning = 3 };

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // Output into a pipe is normally buffered in blocks; the flush lets a reader of watch get each
    // line at once.
    std::fflush(stream);
}

int failure(int status, const QString &text)
{
    // Returns the status it was given, so a caller can report and leave in one statement.
    print(stderr, QStringLiteral("brellowctl: %1\n").arg(text));
    return status;
}

QString jsonLine(const QVariantMap &state)
{
    // Compact JSON holds no line breaks, since those inside strings are escaped, and ends without
    // one. The newline added here makes each state exactly one line.
    return QString::fromUtf8(QJsonDocument(StatusReport::json(state)).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
}

int watch(AppConnection &app)
{
    StateWatcher watcher(app.bus());
    int status = done;
    // Runs for the first line and again for each change, reading the whole state anew. `status` is
    // shared by reference with both handlers and is what the function returns after the loop ends.
    const auto printState = [&app, &status] {
        QString errorText;
        const std::optional<QVariantMap> state = app.state(&errorText);
        if (!state) {
            status = failure(notRunning, errorText);
            QCoreApplication::exit(status);
            return;
        }
        print(stdout, jsonLine(*state));
    };
    QObject::connect(&watcher, &StateWatcher::changed, printState);
    QObject::connect(&watcher, &StateWatcher::gone, [&status] {
        status = failure(notRunning, QStringLiteral("Brellow quit"));
        QCoreApplication::exit(status);
    });
    // Following starts before the first read, so a change that comes during that read leads to
    // another line and is not missed.
    if (!watcher.start())
        return failure(notRunning, QStringLiteral("cannot follow Brellow's state on the session bus"));
    printState();
    // exit() has no effect on an event loop that is not running yet. Without this test a failed
    // first read would still enter exec() and wait there.
    if (status != done)
        return status;
    QCoreApplication::exec();
    return status;
}

// The panel's command named `action`, answered with Brellow's own sentence when refused.
int act(AppConnection &app, const QString &action, const QVariantList &parameters = {})
{
    const QString refusal = app.activateAction(action, parameters);
    // A call that timed out also ends as 1, because activateAction gives back only a sentence and
    // not the kind of failure.
    return refusal.isEmpty() ? done : failure(refused, refusal);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brellowctl"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(BuildSettings::shortVersion));

    // The first argument is the program name, which parse does not expect.
    const auto parsed = CtlCommand::parse(QCoreApplication::arguments().mid(1));
    if (const QString *problem = std::get_if<QString>(&parsed)) {
        return failure(usageError, *problem);
    }
    const CtlCommand &command = std::get<CtlCommand>(parsed);
    using Kind = CtlCommand::Kind;
    // Help and version are answered before the bus is opened, so they work with no session bus and
    // no instance.
    if (command.kind == Kind::help) {
        print(stdout, CtlCommand::usage());
        return done;
    }
    if (command.kind == Kind::version) {
        print(stdout, QStringLiteral("brellowctl %1\n").arg(QCoreApplication::applicationVersion()));
        return done;
    }

    AppConnection app(QDBusConnection::sessionBus());
    // One check ahead of all bus commands gives a missing instance the status 3, apart from the 1
    // of a refused action.
    if (const QString unreachable = app.reachability(); !unreachable.isEmpty())
        return failure(notRunning, unreachable);

    switch (command.kind) {
    case Kind::status: {
        QString errorText;
        const std::optional<QVariantMap> state = app.state(&errorText);
        if (!state)
            return failure(notRunning, errorText);
        // Indented JSON already ends with a newline, as does the text, so none is added, unlike in
        // jsonLine.
        print(stdout, command.json ? QString::fromUtf8(QJsonDocument(StatusReport::json(*state)).toJson(QJsonDocument::Indented))
                                   : StatusReport::text(*state));
        return done;
    }
    case Kind::watch:
        return watch(app);
    case Kind::connect:
        return act(app, QStringLiteral("connect"));
    case Kind::disconnect:
        return act(app, QStringLiteral("disconnect"));
    case Kind::addNetwork:
        return act(app, QStringLiteral("add-network"));
    case Kind::switchTo:
        // The number can be read without a test because parse never returns switchTo without one.
        return act(app, QStringLiteral("switch"), {*command.number});
    case Kind::signOut:
        // With no number the action is sent without parameters, which leaves the choice of the
        // active Network to the instance.
        return command.number ? act(app, QStringLiteral("sign-out"), {*command.number}) : act(app, QStringLiteral("sign-out"));
    case Kind::open: {
        const QString problem = app.open(command.url);
        return problem.isEmpty() ? done : failure(refused, problem);
    }
    // Both were answered above; naming them keeps the switch complete without a default, so a
    // compiler can warn when a new Kind is left out.
    case Kind::help:
    case Kind::version:
        break;
    }
    return done;
}
