#include "update/UpdateFeed.h"

#include "json/JsonText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

namespace {

// Feed texts are quoted back to the user; a hostile feed must not fill the window with them.
QString quoted(const QString &text)
{
    constexpr qsizetype limit = 60;
    if (text.size() <= limit)
        return u'\u201C' + text + u'\u201D';
    return u'\u201C' + text.left(limit) + QStringLiteral("\u2026\u201D");
}

UpdateFeedError memberError(const QString &key)
{
    return UpdateFeedError(QStringLiteral("The update feed\u2019s %1 member is missing or of the wrong type.").arg(quoted(key)));
}

QString requiredText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        throw memberError(key);
    return value.toString();
}

// An optional member may be absent; when present it must be a text (null included: we never
// write null for "absent").
std::optional<QString> optionalText(const QJsonObject &object, const QString &key)
{
    if (!object.contains(key))
        return std::nullopt;
    return requiredText(object, key);
}

} // namespace

UpdateFeedError::UpdateFeedError(QString sentence)
    : m_sentence(std::move(sentence))
{
}

ReleaseNumber ReleaseNumber::running(const QString &versionText, const QString &buildText)
{
    bool buildOK = false;
    const qint64 build = buildText.toLongLong(&buildOK);
    const std::optional<DottedVersion> version = DottedVersion::parse(versionText);
    if (!version || !buildOK || build < 0)
        throw UpdateFeedError(QStringLiteral("This copy of Brellow has the version %1 (build %2), which cannot be compared with the update feed.")
                                  .arg(quoted(versionText), quoted(buildText)));
    return {versionText, *version, build};
}

UpdateFeed UpdateFeed::decode(const QByteArray &body)
{
    if (body.trimmed().isEmpty())
        throw UpdateFeedError(QStringLiteral("The update feed is empty."));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw UpdateFeedError(QStringLiteral("The update feed is not valid JSON."));
    if (!document.isObject())
        throw UpdateFeedError(QStringLiteral("The update feed is not a JSON object."));
    if (!JsonText::holdsOnlyValidText(body))
        throw UpdateFeedError(QStringLiteral("The update feed holds text that is not valid Unicode."));
    const QJsonObject object = document.object();

    UpdateFeed feed;

    feed.release.text = requiredText(object, QStringLiteral("version"));
    const std::optional<DottedVersion> version = DottedVersion::parse(feed.release.text);
    if (!version)
        throw UpdateFeedError(QStringLiteral("The update feed\u2019s version %1 is not a version number such as 1.2.3.").arg(quoted(feed.release.text)));
    feed.release.version = *version;

    const QJsonValue build = object.value(QStringLiteral("build"));
    if (!build.isDouble())
        throw memberError(QStringLiteral("build"));
    // Whole numbers only, and only those a double holds exactly.
    const double number = build.toDouble();
    if (!(number >= 0 && number <= 9007199254740992.0 && std::floor(number) == number))
        throw UpdateFeedError(QStringLiteral("The update feed\u2019s build %1 is not a whole number of zero or more.").arg(build.toDouble()));
    feed.release.build = qint64(number);

    const QString download = requiredText(object, QStringLiteral("download_url"));
    const QUrl downloadURL(download, QUrl::StrictMode);
    // The page is handed to the browser: only a well-formed https address with a host will do,
    // never a local file, a script or another program's scheme.
    if (!downloadURL.isValid() || downloadURL.scheme() != u"https" || downloadURL.host().isEmpty())
        throw UpdateFeedError(QStringLiteral("The update feed\u2019s download page %1 is not an https address.").arg(quoted(download)));
    feed.downloadURL = downloadURL;

    feed.notes = optionalText(object, QStringLiteral("notes")).value_or(QString());

    if (const std::optional<QString> published = optionalText(object, QStringLiteral("published"))) {
        static const QRegularExpression shape(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
        const QDate date = QDate::fromString(*published, Qt::ISODate);
        if (!shape.match(*published).hasMatch() || !date.isValid())
            throw UpdateFeedError(QStringLiteral("The update feed\u2019s publication date %1 is not a date such as 2026-12-01.").arg(quoted(*published)));
        feed.published = date;
    }
    return feed;
}

UpdateFeed::Verdict UpdateFeed::compare(const ReleaseNumber &running) const
{
    const bool versionNewer = release.version > running.version;
    const bool buildNewer = release.build > running.build;
    if (versionNewer && buildNewer)
        return Verdict::newer;
    if (!versionNewer && !buildNewer)
        return Verdict::current;
    // The two numbers disagree: the feed calls something an update that is not one (or hides
    // one behind an old build number). Neither reading is safe to act on.
    if (buildNewer)
        throw UpdateFeedError(QStringLiteral("The update feed offers version %1 as an update, but it is not newer than this version, %2.")
                                  .arg(quoted(release.text), quoted(running.text)));
    throw UpdateFeedError(QStringLiteral("The update feed offers version %1 with build %2, which is not newer than this build, %3.")
                              .arg(quoted(release.text))
                              .arg(release.build)
                              .arg(running.build));
}
