#pragma once

#include "secrets/SecretItems.h"

#include <QByteArray>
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

} // namespace KeyringTools
