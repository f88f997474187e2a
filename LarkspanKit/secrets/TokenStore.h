#pragma once

#include "secrets/KeychainItems.h"
#include "secrets/StoredDevice.h"

#include <optional>

// The legacy store of earlier versions: exactly one keychain item, the "device" record. Kept
// so that the record format stays readable and writable (tests, downgrades); the application
// itself reads the item through KeychainItems when it migrates it.
class TokenStore
{
public:
    static constexpr char account[] = "device";

    explicit TokenStore(QString service, std::optional<QString> accessGroup = std::nullopt,
                        bool dataProtection = false);

    QString service() const { return m_items.service(); }
    std::optional<QString> accessGroup() const { return m_items.accessGroup(); }
    bool dataProtection() const { return m_items.dataProtection(); }

    // The stored record, or none when there is no item. Throws KeychainError, and
    // DecodingError when the item holds something else.
    std::optional<StoredDevice> load() const;
    // Creates or replaces the item. Throws EncodingError or KeychainError.
    void save(const StoredDevice &device);
    // Removes the item; an absent item is no error. (`delete` is a C++ keyword.)
    void remove();

private:
    KeychainItems m_items;
};
