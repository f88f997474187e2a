#include "accounts/AccountStore.h"

#include "accounts/AccountError.h"
#include "secrets/EncodingError.h"
#include "secrets/StoredDevice.h"

#include <QUuid>
#include <algorithm>

namespace {
const QLatin1String profilePrefix("profile:");

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
} // namespace

AccountStore::AccountStore(std::shared_ptr<SecretItems> items)
    : m_items(std::move(items))
{
}

QString AccountStore::key(const QString &id)
{
    return profilePrefix + id;
}

bool AccountStore::isValidID(const QString &id)
{
    static constexpr int groups[] = {8, 4, 4, 4, 12};
    qsizetype at = 0;
    for (int g = 0; g < 5; ++g) {
        if (g > 0) {
            if (at >= id.size() || id.at(at) != u'-')
                return false;
            ++at;
        }
        for (int i = 0; i < groups[g]; ++i, ++at) {
            if (at >= id.size() || !isHexDigit(id.at(at)))
                return false;
        }
    }
    return at == id.size();
}

QList<Account> AccountStore::load() const
{
    return list().accounts;
}

AccountStore::Listing AccountStore::list() const
{
    QList<Account> accounts;
    int unreadable = 0;
    for (const QString &itemKey : m_items->accounts()) {
        if (!itemKey.startsWith(profilePrefix))
            continue;
        const std::optional<QByteArray> bytes = m_items->read(itemKey);
        if (!bytes)
            continue;
        std::optional<Account> account = Account::fromJson(*bytes);
        if (!account || key(account->id) != itemKey) {
            ++unreadable;
            continue;
        }
        accounts.append(std::move(*account));
    }
    std::sort(accounts.begin(), accounts.end(), [](const Account &a, const Account &b) {
        if (a.created != b.created)
            return a.created < b.created;
        return a.id < b.id;
    });
    return Listing{accounts, unreadable};
}

void AccountStore::save(const Account &account) const
{
    if (!isValidID(account.id))
        throw AccountError::badID();
    const std::optional<QByteArray> json = account.json();
    if (!json)
        throw EncodingError(QStringLiteral("The account's creation date is out of range or a text is not valid Unicode."));
    m_items->write(key(account.id), *json);
}

void AccountStore::remove(const QString &id) const
{
    m_items->remove(key(id));
}

std::optional<Account> AccountStore::migrateLegacy(const Remembered &remembered, const QDateTime &now) const
{
    const QString deviceKey = QLatin1String(legacyKey);
    const std::optional<QByteArray> bytes = m_items->read(deviceKey);
    if (!bytes)
        return std::nullopt;
    const std::optional<StoredDevice> device = StoredDevice::fromJson(*bytes);
    if (!device)
        return std::nullopt;

    const QList<Account> accounts = load();
    if (!accounts.isEmpty()) {
        // The record is dropped only when an Account already holds that device. A record of
        // another device (written by an earlier version run after this one) is the only copy
        // of its credentials, so it stays where it is rather than being lost.
        const bool held = std::any_of(accounts.cbegin(), accounts.cend(), [&](const Account &account) {
            return account.panelURL == device->panelURL && account.deviceID == device->deviceID;
        });
        if (held)
            m_items->remove(deviceKey);
        return std::nullopt;
    }

    Account account;
    account.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    account.panelURL = device->panelURL;
    account.deviceID = device->deviceID;
    account.deviceToken = device->deviceToken;
    account.memberName = remembered.memberName;
    account.memberEmail = remembered.memberEmail;
    account.address = remembered.address;
    account.created = now.toUTC();
    account.ownState = false;
    save(account);
    m_items->remove(deviceKey);
    return account;
}
