#include "secrets/KeychainItems.h"

#include "BuildSettings.h"
#include "secrets/KeychainError.h"

#include <memory>
#include <vector>

// libsecret's headers use `signals` as a field name, which Qt defines as a keyword.
#undef signals
#include <libsecret/secret.h>

namespace {

const char contentType[] = "application/octet-stream";

// Our items, told apart from other applications' by the schema name (stored by the keyring as
// the "xdg:schema" attribute and matched on every search).
const SecretSchema *schema()
{
    static const SecretSchema value = {
        BuildSettings::bundleIdentifier,
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &value;
}

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableDeleter {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
struct ValueDeleter {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
struct ErrorDeleter {
    void operator()(GError *error) const { g_error_free(error); }
};

using ServicePtr = std::unique_ptr<SecretService, GObjectDeleter>;
using ItemPtr = std::unique_ptr<SecretItem, GObjectDeleter>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableDeleter>;
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

// What an operation was doing, for the sentence of a locked collection.
enum class Operation { list, read, write, remove };

QString lockedSentence(Operation operation)
{
    switch (operation) {
    case Operation::list:
        return QStringLiteral("The desktop keyring is locked, so the Networks stored in it cannot be listed.");
    case Operation::read:
        return QStringLiteral("The desktop keyring is locked, so a Network stored in it cannot be read.");
    case Operation::write:
        return QStringLiteral("The desktop keyring is locked, so a Network cannot be saved in it.");
    case Operation::remove:
        return QStringLiteral("The desktop keyring is locked, so a Network cannot be removed from it.");
    }
    return {};
}

// The errors that mean the Secret Service we talk to is gone, not that one call failed. A
// keyring daemon that restarted looks the same to a proxy still bound to the old one: the
// unique name it calls has no owner any more.
bool meansUnavailable(const GError *error)
{
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            return true;
        default:
            return false;
        }
    }
    return error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CLOSED;
}

bool meansLocked(const GError *error)
{
    return error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED;
}

[[noreturn]] void fail(GError *rawError, Operation operation)
{
    ErrorPtr error(rawError);
    if (!error)
        throw KeychainError(0);
    // D-Bus wraps remote errors as "GDBus.Error:org.freedesktop...: text"; the user needs
    // only the text.
    g_dbus_error_strip_remote_error(error.get());
    const QString message = QString::fromUtf8(error->message);
    if (meansUnavailable(error.get()))
        throw KeychainError::unavailable(error->code, message);
    if (meansLocked(error.get()))
        throw KeychainError::locked(error->code, lockedSentence(operation));
    throw KeychainError(error->code, message);
}

// Text handed to the keyring must survive the trip through C strings unchanged: a NUL would
// cut a key short (and address another item), an unpaired surrogate would be replaced.
QByteArray attributeText(const QString &text, const char *what)
{
    if (!text.isValidUtf16() || text.contains(QChar(u'\0'))) {
        throw KeychainError(KeychainError::invalidParameter,
                            QStringLiteral("The keychain %1 is not valid text.").arg(QLatin1String(what)));
    }
    return text.toUtf8();
}

ServicePtr connect()
{
    GError *error = nullptr;
    // Opening the session here, not lazily, makes a missing Secret Service show at once.
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        ErrorPtr owned(error);
        g_dbus_error_strip_remote_error(owned.get());
        throw KeychainError::unavailable(owned ? owned->code : 0,
                                         owned ? QString::fromUtf8(owned->message) : QString());
    }
    return ServicePtr(service);
}

// Runs `body` on the shared Secret Service connection. libsecret keeps one service proxy per
// process, bound to the keyring daemon that answered first; it learns that the daemon went
// away (and another one took its name) only through signals that the GLib main loop delivers,
// and with Qt's own event loop (QT_NO_GLIB=1) nothing ever delivers them. So after an
// "unavailable" failure the proxy is dropped and the operation runs once more on a new one;
// every operation here is safe to repeat. A second failure is the answer.
template<typename Body>
auto withService(Body body)
{
    try {
        const ServicePtr service = connect();
        return body(service.get());
    } catch (const KeychainError &error) {
        if (error.cause() != KeychainError::Cause::unavailable)
            throw;
    }
    secret_service_disconnect();
    const ServicePtr service = connect();
    return body(service.get());
}

AttributesPtr attributes(const QByteArray &service, const std::optional<QByteArray> &account)
{
    // The table borrows the byte arrays, which outlive every call it is passed to.
    AttributesPtr table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char *>("service"), const_cast<char *>(service.constData()));
    if (account)
        g_hash_table_insert(table.get(), const_cast<char *>("account"), const_cast<char *>(account->constData()));
    return table;
}

// Every item of ours that matches, in whichever collection, after asking to unlock those that
// are locked (which may prompt). An item that stays locked fails the whole operation: what it
// holds is unknown, and reading that as "no such item" would let a caller list, create or
// replace as if it were absent.
std::vector<ItemPtr> search(SecretService *service, GHashTable *attributes, bool loadSecrets, Operation operation)
{
    GError *error = nullptr;
    const int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
    GList *found = secret_service_search_sync(service, schema(), attributes, SecretSearchFlags(flags), nullptr, &error);
    if (error) {
        g_list_free_full(found, g_object_unref);
        fail(error, operation);
    }
    std::vector<ItemPtr> items;
    for (GList *link = found; link; link = link->next)
        items.emplace_back(static_cast<SecretItem *>(link->data));
    g_list_free(found);
    for (const ItemPtr &item : items) {
        if (secret_item_get_locked(item.get()))
            throw KeychainError::locked(SECRET_ERROR_IS_LOCKED, lockedSentence(operation));
    }
    return items;
}

ValuePtr secretValue(const QByteArray &bytes)
{
    // A non-null pointer even for empty bytes: libsecret refuses a null secret.
    static const char empty = 0;
    return ValuePtr(secret_value_new(bytes.isEmpty() ? &empty : bytes.constData(), bytes.size(), contentType));
}

} // namespace

KeychainItems::KeychainItems(QString service, std::optional<QString> accessGroup, bool dataProtection)
    : m_service(std::move(service))
    , m_accessGroup(std::move(accessGroup))
    , m_dataProtection(dataProtection)
{
}

KeychainItems KeychainItems::forApplication()
{
    return KeychainItems(QString::fromUtf8(BuildSettings::bundleIdentifier), std::nullopt, true);
}

QStringList KeychainItems::accounts() const
{
    const QByteArray service = attributeText(m_service, "service");
    const AttributesPtr query = attributes(service, std::nullopt);
    return withService([&](SecretService *connection) {
        QStringList keys;
        for (const ItemPtr &item : search(connection, query.get(), false, Operation::list)) {
            const AttributesPtr itemAttributes(secret_item_get_attributes(item.get()));
            if (!itemAttributes)
                continue;
            const auto *account = static_cast<const char *>(g_hash_table_lookup(itemAttributes.get(), "account"));
            // The same key may have an item in more than one collection (another writer, a
            // collection copied over); it is still one key.
            if (account && !keys.contains(QString::fromUtf8(account)))
                keys.append(QString::fromUtf8(account));
        }
        return keys;
    });
}

std::optional<QByteArray> KeychainItems::read(const QString &key) const
{
    const QByteArray service = attributeText(m_service, "service");
    const QByteArray account = attributeText(key, "key");
    const AttributesPtr query = attributes(service, account);
    return withService([&](SecretService *connection) -> std::optional<QByteArray> {
        const std::vector<ItemPtr> items = search(connection, query.get(), true, Operation::read);
        if (items.empty())
            return std::nullopt;
        const ValuePtr value(secret_item_get_secret(items.front().get()));
        if (!value) {
            // Found and unlocked, but its secret did not load: not the same as absent.
            throw KeychainError(0, QStringLiteral("The keychain item could not be read."));
        }
        gsize length = 0;
        const gchar *bytes = secret_value_get(value.get(), &length);
        return QByteArray(bytes, qsizetype(length));
    });
}

void KeychainItems::write(const QString &key, const QByteArray &bytes)
{
    const QByteArray service = attributeText(m_service, "service");
    const QByteArray account = attributeText(key, "key");
    const AttributesPtr query = attributes(service, account);
    const ValuePtr value = secretValue(bytes);
    withService([&](SecretService *connection) {
        GError *error = nullptr;
        const std::vector<ItemPtr> items = search(connection, query.get(), false, Operation::write);
        if (!items.empty()) {
            if (!secret_item_set_secret_sync(items.front().get(), value.get(), nullptr, &error))
                fail(error, Operation::write);
            // Copies left behind by another writer (in another collection) would hide this
            // value from the next read; the key holds exactly the value just written.
            for (std::size_t i = 1; i < items.size(); ++i) {
                if (!secret_item_delete_sync(items[i].get(), nullptr, &error))
                    fail(error, Operation::write);
            }
            return;
        }

        const QByteArray label = QStringLiteral("Brellow: %1").arg(key).toUtf8();
        if (!secret_service_store_sync(connection, schema(), query.get(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                       value.get(), nullptr, &error)) {
            fail(error, Operation::write);
        }
    });
}

void KeychainItems::remove(const QString &key)
{
    const QByteArray service = attributeText(m_service, "service");
    const QByteArray account = attributeText(key, "key");
    const AttributesPtr query = attributes(service, account);
    withService([&](SecretService *connection) {
        GError *error = nullptr;
        for (const ItemPtr &item : search(connection, query.get(), false, Operation::remove)) {
            if (!secret_item_delete_sync(item.get(), nullptr, &error))
                fail(error, Operation::remove);
        }
    });
}
