#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// A sign-in link ("brellow://sign-in?client=gridwell", or the same with "larkspan"). Any web
// page can open such a link, so the parser accepts one exact shape and nothing else; a
// rejected link simply parses to nothing and must have no effect.
struct DeepLink
{
    // The partner that manages the Network, when the link names one.
    std::optional<QString> client;

    // The partner names a link may carry.
    inline static const QStringList clients{QStringLiteral("gridwell")};
    // The longest accepted absolute text, in characters.
    static constexpr qsizetype maxLength = 512;

    // The first test a rejected link failed, in the order the parser applies them.
    enum class Rejection {
        tooLong,          // absolute text longer than maxLength
        notAURL,          // not a URL in QUrl's strict reading
        scheme,           // no scheme, or not "brellow" / "larkspan"
        extraComponents,  // user, password, fragment or port present (even empty)
        host,             // no host, or not "sign-in"
        path,             // a path other than "" or "/"
        query,            // query items other than at most one known "client"
    };

    // The link in `text`, the absolute text as the desktop handed it over, or none when it is
    // not a sign-in link. Every link from outside is parsed from its text, by this one
    // function: a QUrl made of it has already repaired damage (in tolerant mode) and mapped an
    // international host name to ASCII ("ſign-in" with a long s reads as "sign-in").
    static std::optional<DeepLink> parse(const QString &text, Rejection *rejection = nullptr);
    // The link in `url`, judged by its fully encoded text: so a QUrl that already normalised
    // its input is judged in its normalised form. For URLs built here (see url()), not for
    // links from outside.
    static std::optional<DeepLink> parse(const QUrl &url, Rejection *rejection = nullptr);

    // The link in its plain form, "brellow://sign-in" with "?client={client}" when it names a
    // partner; parse() gives this link back from it.
    QUrl url() const;

    bool operator==(const DeepLink &) const = default;
};
