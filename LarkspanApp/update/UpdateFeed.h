#pragma once

#include "async/Errors.h"
#include "update/DottedVersion.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QUrl>
#include <optional>

// A feed that cannot be used: unreachable, refused, malformed or contradicting itself. The
// description is the one sentence the update window shows.
class UpdateFeedError : public AppError
{
public:
    explicit UpdateFeedError(QString sentence);
    QString description() const override { return m_sentence; }

private:
    QString m_sentence;
};

// A version with its build number: a release in the feed, or the running build.
struct ReleaseNumber
{
    QString text; // the display version, as written
    DottedVersion version;
    qint64 build = 0;

    // The running build's own number from its build settings; UpdateFeedError when they do not
    // parse (then no feed can be compared with it).
    static ReleaseNumber running(const QString &versionText, const QString &buildText);
};

// The latest release as the update feed describes it (docs/update-feed.md). Decoding is strict:
// a required member that is missing, null or of another type, a version that is not a dotted
// number or a download page that is not https rejects the whole feed.
struct UpdateFeed
{
    // How the feed's release relates to the running build.
    enum class Verdict {
        newer,   // both the version and the build are newer: an update
        current, // neither is newer: nothing to install
    };

    ReleaseNumber release;
    QString notes;     // plain text; empty when the feed has none
    QUrl downloadURL;  // always https
    std::optional<QDate> published;

    // Bodies larger than this are refused; nothing past it is read.
    static constexpr qint64 maxBytes = 1024 * 1024;

    static UpdateFeed decode(const QByteArray &body);

    // Compares this release with the running one. A release whose version and build disagree
    // (one newer, the other not) lies about being an update: UpdateFeedError.
    Verdict compare(const ReleaseNumber &running) const;
};
