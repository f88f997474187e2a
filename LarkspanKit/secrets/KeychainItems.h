#pragma once

#include "secrets/SecretItems.h"

#include <optional>

// A SecretItems store in the desktop keyring, through the Secret Service (libsecret talking to
// gnome-keyring, KWallet or any other org.freedesktop.secrets provider). One keyring item per
// key, under the schema named by the bundle identifier with the string attributes `service`
// and `account` (the key). Items are labelled "Brellow: {key}" and hold the bytes as
// "application/octet-stream", so any bytes round-trip.
//
// When no Secret Service can be reached, every operation fails with a KeychainError that says
// so; nothing is ever written anywhere else (there is deliberately no plaintext fallback).
// The calls block until the keyring answers, which the store's synchronous contract asks for;
// the store holds no mutable state and may be used from any thread.
class KeychainItems final : public SecretItems
{
public:
    // `accessGroup` and `dataProtection` are kept for the other platforms' keychains (access
    // groups shared between apps, the data-protection keychain); the Secret Service has no
    // counterpart for either, so on Linux they do not change what is stored or found.
    explicit KeychainItems(QString service, std::optional<QString> accessGroup = std::nullopt,
                           bool dataProtection = false);

    // The application's own store: the bundle identifier as service, no access group, the
    // data-protection keychain.
    static KeychainItems forApplication();

    QString service() const { return m_service; }
    std::optional<QString> accessGroup() const { return m_accessGroup; }
    bool dataProtection() const { return m_dataProtection; }

    QStringList accounts() const override;
    std::optional<QByteArray> read(const QString &key) const override;
    // Replaces the value of the item under `key` when there is one (a second write never adds
    // a second item), else creates the item in the default collection.
    void write(const QString &key, const QByteArray &bytes) override;
    void remove(const QString &key) override;

private:
    QString m_service;
    std::optional<QString> m_accessGroup;
    bool m_dataProtection;
};
