#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// One invocation of brellowctl, read from its arguments: what to do and with which value.
struct CtlCommand
{
    enum class Kind { help, version, status, watch, connect, disconnect, switchTo, addNetwork, signOut, open };

    Kind kind = Kind::help;
    bool json = false;          // status --json
    std::optional<int> number;  // switch N, sign-out [N]: a 1-based position among the Networks
    QString url;                // open URL

    // The command in `arguments` (without the program name), or the sentence that says what is
    // wrong with them.
    static std::variant<CtlCommand, QString> parse(const QStringList &arguments);

    // The text of --help.
    static QString usage();
};
