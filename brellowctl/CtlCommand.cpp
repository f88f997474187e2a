/*
 * Turns the argument list into one CtlCommand or one sentence about what is wrong, and holds the
 * help text. The first argument picks the command and the rest are checked against what it takes,
 * so a command comes back only when all arguments were accepted. Parsing never touches the bus:
 * whether a Network with the given number exists is not known here.
 */
#include "CtlCommand.h"

namespace {

// A Network's position: a whole number from 1, as the panel numbers them (Ctrl+1 …).
std::optional<int> position(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // toInt would read "+2" as 2, hence the extra test. "2" gives 2, while "0" and "-1" fail the
    // range and "two" fails the conversion.
    if (!ok || value < 1 || text.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return value;
}

} // namespace

std::variant<CtlCommand, QString> CtlCommand::parse(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return QStringLiteral("no command given (try --help)");
    const QString &verb = arguments.first();
    const QStringList rest = arguments.mid(1);
    CtlCommand command;
    // The shared ending of the commands that stand alone: the kind is set only once `rest` is
    // known to be empty.
    const auto noMore = [&](Kind kind) -> std::variant<CtlCommand, QString> {
        if (!rest.isEmpty())
            return QStringLiteral("%1 takes no arguments").arg(verb);
        command.kind = kind;
        return command;
    };

    if (verb == u"--help" || verb == u"-h" || verb == u"help")
        return noMore(Kind::help);
    if (verb == u"--version")
        return noMore(Kind::version);
    if (verb == u"status") {
        command.kind = Kind::status;
        // A repeated --json is accepted and changes nothing; a bare status skips the loop and
        // leaves `json` false.
        for (const QString &option : rest) {
            if (option != u"--json")
                return QStringLiteral("status: unknown option %1").arg(option);
            command.json = true;
        }
        return command;
    }
    if (verb == u"watch")
        return noMore(Kind::watch);
    if (verb == u"connect")
        return noMore(Kind::connect);
    if (verb == u"disconnect")
        return noMore(Kind::disconnect);
    if (verb == u"add-network")
        return noMore(Kind::addNetwork);
    if (verb == u"switch" || verb == u"sign-out") {
        const bool isSwitch = verb == u"switch";
        command.kind = isSwitch ? Kind::switchTo : Kind::signOut;
        // switch needs exactly one argument, sign-out none or one. A bare sign-out leaves `number`
        // empty, which stands for the active Network.
        if (rest.size() > 1 || (isSwitch && rest.isEmpty()))
            return isSwitch ? QStringLiteral("switch takes one Network number (1 is the first)")
                            : QStringLiteral("sign-out takes at most one Network number (1 is the first)");
        if (!rest.isEmpty()) {
            command.number = position(rest.first());
            // Both values go in with one arg call, so a "%1" typed by the user is shown as typed
            // and not filled in again.
            if (!command.number)
                return QStringLiteral("%1: \"%2\" is not a Network number (1 is the first)").arg(verb, rest.first());
        }
        return command;
    }
    if (verb == u"open") {
        // Only the count is checked; the text goes on to the instance as given.
        if (rest.size() != 1)
            return QStringLiteral("open takes one URL");
        command.kind = Kind::open;
        command.url = rest.first();
        return command;
    }
    return QStringLiteral("unknown command \"%1\" (try --help)").arg(verb);
}

QString CtlCommand::usage()
{
    return QStringLiteral(
        "Usage: brellowctl COMMAND [ARGUMENTS]\n"
        "\n"
        "Drives the running Brellow over the session bus.\n"
        "\n"
        "Commands:\n"
        "  status [--json]   the state of the tunnel, this computer's address, the Devices and Services\n"
        "  watch             one JSON line of the state at the start and after each change\n"
        "  connect           turn the connection on\n"
        "  disconnect        turn the connection off\n"
        "  switch N          make the N-th Network the active one (1 is the first)\n"
        "  add-network       start signing in to another Network\n"
        "  sign-out [N]      sign out of the N-th Network, or of the active one, without asking\n"
        "  open URL          hand a sign-in link to Brellow\n"
        "  --help, --version\n"
        "\n"
        "Exit status: 0 done, 1 Brellow refused the command, 2 a usage error,\n"
        "3 Brellow is not running or the session bus cannot be reached.\n");
}
