#include "tunnel/TunnelOptions.h"

#include <QStringList>

QString TunnelOptions::profiles(const QList<Account> &all)
{
    QStringList ids;
    for (const Account &account : all) {
        if (account.ownState)
            ids.append(account.id);
    }
    return ids.join(u',');
}

StartOptions TunnelOptions::connect(const Account &account, const QList<Account> &all, const std::optional<QString> &hostname)
{
    StartOptions options{
        {QStringLiteral("panel_url"), account.panelURL},
        {QStringLiteral("device_id"), account.deviceID},
        {QStringLiteral("device_token"), account.deviceToken},
        {QStringLiteral("profiles"), profiles(all)},
    };
    if (account.ownState)
        options.insert(QStringLiteral("profile"), account.id);
    if (hostname && !hostname->isEmpty())
        options.insert(QStringLiteral("hostname"), *hostname);
    return options;
}

StartOptions TunnelOptions::firstStart(const Account &account, const QList<Account> &all, const QString &coordinatorURL,
                                       const QString &authKey, const QString &hostname)
{
    StartOptions options = connect(account, all, hostname);
    options.insert(QStringLiteral("coordinator_url"), coordinatorURL);
    options.insert(QStringLiteral("auth_key"), authKey);
    return options;
}

StartOptions TunnelOptions::signOut(const Account &account, const QList<Account> &all)
{
    QList<Account> others;
    for (const Account &candidate : all) {
        if (candidate.id != account.id)
            others.append(candidate);
    }
    StartOptions options = connect(account, others);
    options.insert(QStringLiteral("sign_out"), QStringLiteral("1"));
    if (account.ownState) {
        options.insert(QStringLiteral("profile"), account.id);
        options.insert(QStringLiteral("forget"), QStringLiteral("1"));
    }
    return options;
}
