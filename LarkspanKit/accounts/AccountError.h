#pragma once

#include "async/Errors.h"

#include <QString>

// The errors of account storage and switching, each with the sentence the user sees.
class AccountError : public AppError
{
public:
    enum class Code {
        // The Account's Panel is not a trusted one; carries its Panel URL.
        panelNotAllowed,
        // An Account identifier that is not a UUID.
        badID,
        // The running tunnel did not stop, so the switch did not happen.
        stillRunning,
    };

    static AccountError panelNotAllowed(QString panelURL);
    static AccountError badID();
    static AccountError stillRunning();

    Code code() const { return m_code; }
    // The Panel URL of panelNotAllowed; empty for the other cases.
    QString panelURL() const { return m_panelURL; }
    QString description() const override;

    // Equal cases, and for panelNotAllowed equal URLs.
    bool operator==(const AccountError &other) const;

private:
    AccountError(Code code, QString panelURL);

    Code m_code;
    QString m_panelURL;
};
