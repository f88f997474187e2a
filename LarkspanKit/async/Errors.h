#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// Every failure of the system is a C++ exception of one of these types (or of the error types
// that live beside their module: KeychainError, AccountError, PanelProblem). They cross
// co_await unchanged, so callers catch them by type.
class AppError : public std::exception
{
public:
    // The sentence shown to the user for this error (the platform's "localized description").
    virtual QString description() const = 0;
    const char *what() const noexcept override;

private:
    mutable QByteArray m_what;
};

// The task was cancelled; it carries no user text of its own.
class CancelledError : public AppError
{
public:
    QString description() const override;
};

// A failure to get an HTTP answer at all, with the URL-error code callers act on.
class NetworkError : public AppError
{
public:
    enum class Code {
        notConnected,
        cannotFindHost,
        cannotConnect,
        timedOut,
        connectionLost,
        badURL,
        badServerResponse,
        cancelled,
        cannotCreateFile,
        other,
    };

    explicit NetworkError(Code code, QString systemText = {});

    Code code() const { return m_code; }
    QString systemText() const { return m_systemText; }
    // True for the codes that mean "this computer cannot reach the server".
    bool isUnreachable() const;
    QString description() const override;

private:
    Code m_code;
    QString m_systemText;
};

// Bytes that do not decode into the expected record.
class DecodingError : public AppError
{
public:
    explicit DecodingError(QString debugDescription);

    QString debugDescription() const { return m_debugDescription; }
    QString description() const override;

private:
    QString m_debugDescription;
};

// A failure reported by the tunnel engine or its activation, with the domain it came from.
class TunnelError : public AppError
{
public:
    enum class Domain { vpn, systemExtension };

    TunnelError(Domain domain, QString systemText);

    Domain domain() const { return m_domain; }
    QString description() const override { return m_systemText; }

private:
    Domain m_domain;
    QString m_systemText;
};
