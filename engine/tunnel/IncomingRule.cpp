/*
 * Blocks or allows new incoming connections on one interface by building nftables commands as text
 * and running them in a single libnftables call. apply() starts from a clean slate each time, so
 * repeating it does not pile up rules, and remove() is apply() with everything allowed.
 */
#include "IncomingRule.h"

#include <nftables/libnftables.h>

namespace {

std::optional<QString> run(const QByteArray &commands)
{
    nft_ctx *context = nft_ctx_new(NFT_CTX_DEFAULT);
    if (!context)
        return QStringLiteral("cannot use nftables");
    // Keeps output and errors in the context instead of on stdout and stderr; the error text must
    // be copied before the context is freed.
    nft_ctx_buffer_output(context);
    nft_ctx_buffer_error(context);
    const int result = nft_run_cmd_from_buffer(context, commands.constData());
    std::optional<QString> problem;
    if (result != 0)
        problem = QStringLiteral("nftables refused the incoming-connections rule: %1")
                      .arg(QString::fromLocal8Bit(nft_ctx_get_error_buffer(context)).simplified().left(300));
    nft_ctx_free(context);
    return problem;
}

} // namespace

namespace IncomingRule {

QString tableName(const QString &interfaceName)
{
    return QStringLiteral("brellow_%1").arg(interfaceName);
}

std::optional<QString> apply(const QString &interfaceName, bool allow)
{
    const QByteArray table = tableName(interfaceName).toLatin1();
    const QByteArray name = interfaceName.toLatin1();
    // Declaring the table first makes the delete succeed whether or not it existed; the whole
    // buffer is one transaction, so the rule is never missing in between.
    QByteArray commands = "table inet " + table + " {}\ndelete table inet " + table + "\n";
    // When allowing, the buffer ends after the delete and no table remains. Otherwise the accept
    // rule has to stand before the drop, since the first verdict wins within the chain; traffic
    // from other interfaces falls through to the accept policy.
    if (!allow) {
        commands += "table inet " + table + " {\n"
                    " chain incoming {\n"
                    "  type filter hook input priority filter; policy accept;\n"
                    "  iifname \"" + name + "\" ct state { established, related } accept\n"
                    "  iifname \"" + name + "\" drop\n"
                    " }\n"
                    "}\n";
    }
    return run(commands);
}

std::optional<QString> remove(const QString &interfaceName)
{
    return apply(interfaceName, true);
}

} // namespace IncomingRule
