#pragma once

#include "platform/ExtensionVersion.h"

#include <QObject>
#include <QString>

// The answers an activation request gives while it runs (the platform's system-extension
// request delegate). Called on the main thread.
class ActivationDelegate
{
public:
    enum class ReplacementAction { cancel, replace };

    virtual ~ActivationDelegate() = default;

    // An engine of another version is installed and running: replace it with the offered one?
    virtual ReplacementAction actionForReplacingExtension(const ExtensionVersion &existing,
                                                          const ExtensionVersion &offered) = 0;
    // The engine lacks the privilege it needs; the request goes on waiting for the user.
    virtual void activationNeedsUserApproval() = 0;
    // The engine is activated (the request has ended).
    virtual void activationDidFinish() = 0;
    // The request failed (and has ended); `text` says why.
    virtual void activationDidFail(const QString &text) = 0;
};

// Installs and activates the bundled engine (the platform's system-extension manager).
class ExtensionActivation
{
public:
    virtual ~ExtensionActivation() = default;

    // Submits one activation request for the engine named `identifier`. It answers through
    // `delegate` for as long as `lifetime` exists, and ends with exactly one of finish or fail.
    virtual void submit(const QString &identifier, ActivationDelegate *delegate, QObject *lifetime) = 0;
};
