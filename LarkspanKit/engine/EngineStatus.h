#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

struct StatusDigests;

// The tunnel engine's answer to the "status" message: one JSON object describing the engine,
// the Member, this computer's own Device, the other Devices and the Services of the Network.
//
// All four types are plain aggregates, built field by field with designated initializers;
// every optional field defaults to absent:
//
//     EngineStatus::Device{.name = "nas", .dnsName = "nas.home.net", .address = "100.64.0.2",
//                          .os = "linux", .online = true}
//
// Decoding is strict and all-or-nothing: a required key that is missing, null or of another
// JSON type fails the whole document, so a half-understood status is never shown. Optional
// keys may be missing or null (both read as absent); unknown keys are ignored; lists keep the
// document's order.
//
// A valid URL (the "url" of a Service) is a non-empty text that QUrl accepts in strict mode: an
// RFC 3986 URI reference with a well-formed scheme, host, port and percent-encodings and no
// spaces, control characters or characters such as <>{}|\^`" left unencoded. Relative
// references are valid, as they are for a URL text elsewhere. The "url" is kept as the text the
// engine sent (compared and encoded as that text): a status can list thousands of Services and
// nothing reads the parts of this URL, so it is validated without building a QUrl for it.
struct EngineStatus
{
    // How this computer reaches another Device; carried as "direct" or "relayed".
    enum class Connection { direct, relayed };

    struct Member
    {
        QString name;
        QString email;
        std::optional<QString> picture; // address of the Member's picture

        // One or two upper-cased letters for an avatar; see the source for the rule.
        QString initials() const;

        QJsonObject toJsonObject() const;
        QByteArray toJson() const;
        // The Member alone, as stored by older versions; throws DecodingError.
        static Member fromJson(const QByteArray &bytes);

        bool operator==(const Member &) const = default;
    };

    struct Device
    {
        QString name;
        QString dnsName; // may be empty
        QString address;
        QString os;
        bool online = false;
        std::optional<Connection> connection;
        std::optional<QString> relay;

        // The DNS name, or the name when the Device has no DNS name.
        const QString &id() const { return dnsName.isEmpty() ? name : dnsName; }

        QJsonObject toJsonObject() const;

        bool operator==(const Device &) const = default;
    };

    struct Service
    {
        QString name;
        QString dnsName; // may be empty
        QString address;
        QString kind;
        // Present when the Service can be opened in a browser; always a valid URL text when
        // decoded (see isValidURLText).
        std::optional<QString> url;

        const QString &id() const { return name; }
        // What the panel opens: "http://" and the DNS name (or the name), present only when the
        // Service has a `url` and that text makes a valid URL with a host.
        std::optional<QUrl> openURL() const;

        QJsonObject toJsonObject() const;

        bool operator==(const Service &) const = default;
    };

    QString state;
    bool signedIn = false;
    bool allowIncoming = false;
    std::optional<QString> networkDomain;
    std::optional<Member> member;
    std::optional<Device> self; // this computer's own Device ("self" in JSON)
    QList<Device> devices;
    QList<Service> services;
    std::optional<QStringList> health;
    // Digests of the Devices and Services, made by the decoder (see StatusDigests.h); no part
    // of the document's value, not encoded, and ignored by `==`.
    std::shared_ptr<const StatusDigests> digests;

    bool isRunning() const;
    // Online Devices first, then offline ones, each group in document order.
    QList<Device> devicesOnlineFirst() const;
    // Services hosted at an offline Device's address go last, each group in document order.
    QList<Service> servicesOnlineFirst() const;

    // Compact JSON with the document's keys; absent optionals are left out, never null.
    QJsonObject toJsonObject() const;
    QByteArray toJson() const;

    // Strict decoding of a status document; throws DecodingError whose debugDescription names
    // the offending path, e.g. "devices[3].online: expected a boolean". Text that is not valid
    // Unicode (an escaped unpaired surrogate), anywhere in the document, fails it whole.
    //
    // `previous`, when given, is the document this one follows (the status shown until now): a
    // Device or Service equal to the one at the same place in it is taken from it, sharing its
    // texts, so that dropping the previous document frees none of them and comparing the two
    // finds them equal at once. The decoded value is the same with or without it. (A holder
    // that can give its document up decodes a StatusUpdate instead and updates it in place.)
    static EngineStatus fromJson(const QByteArray &bytes, const EngineStatus *previous = nullptr);
    static EngineStatus decode(const QString &text);
    // The same without throwing, for the periodic status refresh that keeps the previous
    // status on failure; `error`, when given, receives the reason.
    static std::optional<EngineStatus> tryFromJson(const QByteArray &bytes, QString *error = nullptr,
                                                   const EngineStatus *previous = nullptr);

    static QString connectionText(Connection connection);
    static std::optional<Connection> connectionFromText(QStringView text);
    // The URL rule of the "url" key (see above).
    static bool isValidURLText(const QString &text);

    bool operator==(const EngineStatus &other) const;
};
