#pragma once

#include "accounts/Account.h"
#include "secrets/SecretItems.h"

#include <QList>
#include <memory>
#include <optional>

// The Accounts, one JSON item each under "profile:{id}" in a secret store. Every operation
// passes the store's errors through unchanged. No lock of its own: the store under it is safe
// to share.
class AccountStore
{
public:
    // What earlier versions remembered about the signed-in device in the user defaults.
    struct Remembered
    {
        std::optional<QString> memberName;
        std::optional<QString> memberEmail;
        std::optional<QString> address;
    };

    // The key of the legacy single-device record.
    static constexpr char legacyKey[] = "device";

    explicit AccountStore(std::shared_ptr<SecretItems> items);

    const std::shared_ptr<SecretItems> &items() const { return m_items; }

    // The item key of the Account `id`.
    static QString key(const QString &id);
    // An 8-4-4-4-12 hexadecimal UUID text, either case.
    static bool isValidID(const QString &id);

    // Every Account that decodes and is filed under its own id, by `created` and then `id`.
    // Damaged or foreign items are skipped silently and left as they are.
    QList<Account> load() const;
    // The same Accounts, and how many stored Account records could not be read (another form,
    // or stored under another id's key): they are left where they are and still take a place.
    struct Listing
    {
        QList<Account> accounts;
        int unreadable = 0;
    };
    Listing list() const;
    // Stores `account`, replacing the item of the same id. Throws AccountError::badID (and
    // writes nothing) for an id that is not a UUID, EncodingError for an Account that cannot
    // be written faithfully.
    void save(const Account &account) const;
    // Removes the Account `id`; an absent one is no error. (`delete(id:)`, a C++ keyword.)
    void remove(const QString &id) const;
    // Turns the legacy "device" record into the first Account; none when there is nothing to
    // migrate. Run once at start, before loading.
    std::optional<Account> migrateLegacy(const Remembered &remembered, const QDateTime &now) const;

private:
    std::shared_ptr<SecretItems> m_items;
};
