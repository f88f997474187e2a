#pragma once

#include "secrets/SecretItems.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

// Helpers for tests that run against the real desktop keyring (inside
// `dbus-run-session -- bash scripts/lib/with-keyring ...`). Several tests share one keyring,
// so every test works under a service name of its own and clears it afterwards.
namespace KeyringTools {

// A service name no other test uses: "app.brellow.Brellow.test.{tag}.{random}".
QString uniqueService(const QString &tag);

// Empty when the keyring answers; else what went wrong (for a clear failure message).
QString keyringProblem();

// Removes every item of `service` through `items`.
void clear(SecretItems &items);

// The keyring seen from outside, through secret-tool (libsecret-tools).
struct SecretTool
{
    // How many items carry these attributes, whoever wrote them.
    static int count(const QStringList &attributes);
    // The labels and attributes of the matching items as secret-tool prints them.
    static QString search(const QStringList &attributes);
    // The secret of the first matching item, byte for byte; empty when none.
    static QByteArray lookup(const QStringList &attributes);
    // Stores `secret` under the attributes (as another application would); true on success.
    static bool store(const QString &label, const QStringList &attributes, const QByteArray &secret);
    // Removes the items with these attributes.
    static void clear(const QStringList &attributes);
};

// The keyring's Secret Service API spoken directly over the session bus (QtDBus), for what
// secret-tool cannot do: collections of one's own, locking and unlocking without a prompt.
// gnome-keyring's own interface for creating and unlocking with a password is used where the
// standard one would prompt. Every call is bounded; failures read as false or an empty path.
struct SecretService
{
    // The object path of the collection behind an alias ("default"); empty when none.
    static QString aliasedCollection(const QString &alias = QStringLiteral("default"));
    // A new collection, unlocked, whose password is `password`; its object path.
    static QString createCollection(const QString &label, const QByteArray &password);
    // Removes a collection with everything in it.
    static bool deleteCollection(const QString &collection);
    // An item in `collection` with these attributes (they must include "xdg:schema" for the
    // item to be found under a schema); its object path.
    static QString createItem(const QString &collection, const QString &label, const QMap<QString, QString> &attributes,
                              const QByteArray &secret);
    // org.freedesktop.Secret.Service.Lock of the collection; true when it is locked after.
    static bool lock(const QString &collection);
    // Unlocks the collection with its password, without a prompt; true when it is unlocked after.
    static bool unlock(const QString &collection, const QByteArray &password);
    static bool isLocked(const QString &collection);
};

} // namespace KeyringTools
