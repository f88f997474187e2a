#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

// Where the activation of the tunnel engine stands.
class ExtensionState
{
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind)
    Q_PROPERTY(QString text READ text)

public:
    enum class Kind {
        failed,        // the last activation request failed; text says why
        unknown,       // nothing asked since launch
        installing,    // a request was submitted
        needsApproval, // waiting for the user to grant the engine its privilege
        ready,         // activated
    };
    Q_ENUM(Kind)

    ExtensionState() = default;
    static ExtensionState failed(QString text) { return ExtensionState(Kind::failed, std::move(text)); }
    static ExtensionState unknown() { return ExtensionState(Kind::unknown); }
    static ExtensionState installing() { return ExtensionState(Kind::installing); }
    static ExtensionState needsApproval() { return ExtensionState(Kind::needsApproval); }
    static ExtensionState ready() { return ExtensionState(Kind::ready); }

    Kind kind() const { return m_kind; }
    // The failure's text; empty for the other cases.
    QString text() const { return m_text; }

    bool operator==(const ExtensionState &) const = default;

private:
    explicit ExtensionState(Kind kind, QString text = {})
        : m_kind(kind)
        , m_text(std::move(text))
    {
    }

    Kind m_kind = Kind::unknown;
    QString m_text;
};

Q_DECLARE_METATYPE(ExtensionState)
