#pragma once

#include "BuildSettings.h"
#include "defaults/Defaults.h"
#include "update/UpdateFeed.h"
#include "update/UpdateFramework.h"

#include <QTimer>
#include <chrono>
#include <optional>

class FeedDownload;
class QNetworkAccessManager;
class UpdateWindow;

// The feed framework's configuration, fixed for the build; tests shorten the interval and pick
// the running version.
struct FeedUpdateConfiguration
{
    std::chrono::milliseconds checkInterval = std::chrono::hours(6);
    bool automaticChecks = true;
    QString currentVersion = QString::fromLatin1(BuildSettings::shortVersion);
    QString currentBuild = QString::fromLatin1(BuildSettings::buildNumber);
};

// Our self-update framework: reads a JSON feed describing the latest release (over https, or
// plain http on this computer; docs/update-feed.md), compares it with the running build, and
// offers a newer one in its own window. Installing means opening the release's download page in
// the browser: it never downloads or runs anything itself. It checks on its own schedule, keeps
// the user's skipped version, and reports to its two delegates.
//
// A check that fails changes nothing: no delegate answer, no stored value, no opened page. Only
// a check the user started says so, in its window.
class FeedUpdateFramework : public UpdateFramework
{
    Q_OBJECT

public:
    using Configuration = FeedUpdateConfiguration;

    // The user-defaults key of the version the user chose to skip (its display text).
    static inline const QString skippedVersionKey = QStringLiteral("skippedVersion");
    // The framework's own defaults file beside the application's, so that neither store
    // rewrites the other's keys from a stale copy.
    static QString standardDefaultsPath();

    // With `startingUpdater` the schedule starts at once. The delegates must outlive the
    // framework. Without `network` it makes a network access manager of its own.
    FeedUpdateFramework(bool startingUpdater, UpdaterDelegate *updaterDelegate, UserDriverDelegate *userDriverDelegate,
                        Defaults defaults, Configuration configuration = {}, QNetworkAccessManager *network = nullptr,
                        QObject *parent = nullptr);
    ~FeedUpdateFramework() override;

    bool canCheckForUpdates() const override;
    bool sessionInProgress() const override;
    void startUpdater() override;
    void checkForUpdatesInBackground() override;
    void checkForUpdates() override;
    void activateWindows() override;

    // The version the user skipped, if any.
    std::optional<QString> skippedVersion() const;
    UpdateWindow *window() const { return m_window; }

private:
    enum class Session {
        idle,
        checking, // the feed is being read
        showing,  // the window shows an offer or the outcome of a user-started check
    };

    void beginCheck(bool userInitiated);
    void onFeed(const QByteArray &body);
    void onFailure(const QString &sentence);
    void offer(const UpdateFeed &feed);
    void install();
    void remindLater();
    void skip();
    void dismiss();
    void endSession();
    void settleShowing();
    void setSession(Session session);
    void dropDownload();
    bool isSkipped(const ReleaseNumber &release) const;

    UpdaterDelegate *m_updaterDelegate;
    UserDriverDelegate *m_userDriverDelegate;
    Defaults m_defaults;
    Configuration m_configuration;
    QNetworkAccessManager *m_network;
    UpdateWindow *m_window;
    QTimer m_schedule;

    bool m_started = false;
    Session m_session = Session::idle;
    bool m_userInitiated = false;
    FeedDownload *m_download = nullptr;
    ReleaseNumber m_running;
    std::optional<UpdateFeed> m_offer;
};
