#pragma once

// Small fixtures shared by the account-store tests: two ids, a sample Account, the legacy
// record, a snapshot of a store and a catcher for an expected error.
#include "accounts/Account.h"
#include "secrets/SecretItems.h"
#include "secrets/StoredDevice.h"

#include <QDateTime>
#include <map>
#include <optional>

namespace AccountFixtures {

inline const QString idA = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
inline const QString idB = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");

inline QDateTime utc(const char *iso)
{
    QDateTime date = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    date.setTimeSpec(Qt::UTC);
    return date;
}

inline Account makeAccount(const QString &id, const QDateTime &created = utc("2024-03-01T12:00:00.250"))
{
    Account account;
    account.id = id;
    account.panelURL = QStringLiteral("https://brellow.gridwell.net");
    account.deviceID = QStringLiteral("dev-") + id.left(4);
    account.deviceToken = QStringLiteral("tok-") + id.left(4);
    account.network = QStringLiteral("office.lk.internal.");
    account.created = created;
    account.ownState = true;
    return account;
}

inline const StoredDevice legacyDevice{QStringLiteral("https://brellow.gridwell.net"), QStringLiteral("legacy-dev"),
                                       QStringLiteral("legacy-token")};

// Every key and its bytes, to show that an operation changed nothing.
inline std::map<QString, QByteArray> snapshot(const SecretItems &items)
{
    std::map<QString, QByteArray> all;
    for (const QString &key : items.accounts())
        all[key] = items.read(key).value_or(QByteArray("<absent>"));
    return all;
}

// The error of type E that `operation` threw, or none.
template<typename E, typename F>
std::optional<E> thrown(F &&operation)
{
    try {
        operation();
    } catch (const E &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace AccountFixtures
