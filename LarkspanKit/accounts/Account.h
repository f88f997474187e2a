#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

// One Network this computer has signed in to: the Panel that issued the device credentials,
// the credentials, and what the engine last reported about the Network, the Member and this
// Device. Identity is `id`; equality compares every field.
//
// Stored as one JSON object with the keys "id", "panel_url", "device_id", "device_token",
// "managed_by", "network", "member_name", "member_email", "device_name", "address", "created"
// and "own_state". "created" is a number: seconds, with fraction, since 2001-01-01 00:00:00
// UTC. It is held to the millisecond: a stored value with finer digits reads as the nearest
// millisecond, and every value this code writes reads back exactly.
struct Account
{
    // Lower-case UUID text; the key of the item and the name of the Account's engine profile.
    QString id;
    QString panelURL;
    QString deviceID;
    // Secret: lives only in the secret store and in the tunnel's start options.
    QString deviceToken;
    // Partner key of whoever manages the Network; absent when it is self-managed.
    std::optional<QString> managedBy;
    // The Network's DNS domain as last reported by the engine.
    std::optional<QString> network;
    std::optional<QString> memberName;
    std::optional<QString> memberEmail;
    std::optional<QString> deviceName;
    std::optional<QString> address;
    // When the Account was created (sign-in or migration), in UTC.
    QDateTime created;
    // True: the Account has an engine profile of its own, named by `id`; false: it uses the
    // engine's default state (at most one Account does).
    bool ownState = false;

    bool operator==(const Account &) const = default;

    // The stored form. Fails (none) when `created` is not a valid date in range or a text is
    // not valid Unicode: nothing is ever written that would not read back the same.
    std::optional<QJsonObject> jsonObject() const;
    std::optional<QByteArray> json() const;

    // Strict reading: a required key missing, null or of another type, or bytes that are not
    // one JSON object, give none. Optional keys may be missing or null; unknown keys are
    // ignored.
    static std::optional<Account> fromJsonObject(const QJsonObject &object);
    static std::optional<Account> fromJson(const QByteArray &json);

    // The Network's display name: `network` without surrounding spaces, one final "." and
    // the ".lk.internal" suffix; "Network" when nothing is left.
    QString title() const;
    // "Managed by {partner}" for a managed Network, else the Member's e-mail address or name.
    QString subtitle() const;
    // The display name of `managedBy`.
    std::optional<QString> partner() const;
    // The first letter or number of the title, upper-cased; "?" when there is none.
    QString initial() const;
};
