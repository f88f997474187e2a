#include "update/FeedUpdateFramework.h"

#include "update/FeedDownload.h"
#include "update/UpdateWindow.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QNetworkAccessManager>

QString FeedUpdateFramework::standardDefaultsPath()
{
    return QFileInfo(Defaults::standardPath()).absolutePath() + QStringLiteral("/update.json");
}

FeedUpdateFramework::FeedUpdateFramework(bool startingUpdater, UpdaterDelegate *updaterDelegate,
                                         UserDriverDelegate *userDriverDelegate, Defaults defaults,
                                         Configuration configuration, QNetworkAccessManager *network, QObject *parent)
    : UpdateFramework(parent)
    , m_updaterDelegate(updaterDelegate)
    , m_userDriverDelegate(userDriverDelegate)
    , m_defaults(std::move(defaults))
    , m_configuration(std::move(configuration))
    , m_network(network ? network : new QNetworkAccessManager(this))
    , m_window(new UpdateWindow(this))
{
    m_schedule.setInterval(m_configuration.checkInterval);
    connect(&m_schedule, &QTimer::timeout, this, [this] {
        // A check that is due while another runs or a window is open is simply not made.
        if (!sessionInProgress())
            checkForUpdatesInBackground();
    });
    connect(m_window, &UpdateWindow::installRequested, this, &FeedUpdateFramework::install);
    connect(m_window, &UpdateWindow::remindLaterRequested, this, &FeedUpdateFramework::remindLater);
    connect(m_window, &UpdateWindow::skipRequested, this, &FeedUpdateFramework::skip);
    connect(m_window, &UpdateWindow::dismissed, this, &FeedUpdateFramework::dismiss);
    if (startingUpdater)
        startUpdater();
}

FeedUpdateFramework::~FeedUpdateFramework()
{
    delete m_download;
}

bool FeedUpdateFramework::canCheckForUpdates() const
{
    return m_started && m_session == Session::idle;
}

bool FeedUpdateFramework::sessionInProgress() const
{
    return m_session != Session::idle;
}

void FeedUpdateFramework::startUpdater()
{
    if (m_started)
        return;
    m_started = true;
    if (m_configuration.automaticChecks)
        m_schedule.start();
    emit canCheckForUpdatesChanged(canCheckForUpdates());
}

void FeedUpdateFramework::checkForUpdatesInBackground()
{
    if (!m_started || sessionInProgress())
        return;
    beginCheck(false);
}

void FeedUpdateFramework::checkForUpdates()
{
    if (!m_started)
        return;
    switch (m_session) {
    case Session::idle:
        beginCheck(true);
        return;
    case Session::checking:
        // The user asks while a silent check runs: it becomes theirs and shows its outcome.
        if (!m_userInitiated) {
            m_userInitiated = true;
            m_window->showChecking();
        } else {
            activateWindows();
        }
        return;
    case Session::showing:
        activateWindows();
        return;
    }
}

void FeedUpdateFramework::activateWindows()
{
    m_window->activate();
}

std::optional<QString> FeedUpdateFramework::skippedVersion() const
{
    return m_defaults.string(skippedVersionKey);
}

void FeedUpdateFramework::beginCheck(bool userInitiated)
{
    m_userInitiated = userInitiated;
    setSession(Session::checking);
    if (userInitiated)
        m_window->showChecking();
    QUrl url;
    try {
        m_running = ReleaseNumber::running(m_configuration.currentVersion, m_configuration.currentBuild);
        url = FeedDownload::feedURL(m_updaterDelegate->feedURLString());
    } catch (const UpdateFeedError &error) {
        onFailure(error.description());
        return;
    }
    m_download = new FeedDownload(m_network, url, this);
    connect(m_download, &FeedDownload::finished, this, &FeedUpdateFramework::onFeed);
    connect(m_download, &FeedDownload::failed, this, &FeedUpdateFramework::onFailure);
}

void FeedUpdateFramework::onFeed(const QByteArray &body)
{
    dropDownload();
    std::optional<UpdateFeed> feed;
    try {
        feed = UpdateFeed::decode(body);
        if (feed->compare(m_running) == UpdateFeed::Verdict::newer) {
            offer(*feed);
            return;
        }
    } catch (const UpdateFeedError &error) {
        onFailure(error.description());
        return;
    }
    if (m_userInitiated) {
        m_window->showUpToDate(m_running);
        settleShowing();
    } else {
        endSession();
    }
    m_updaterDelegate->didNotFindUpdate();
}

void FeedUpdateFramework::onFailure(const QString &sentence)
{
    dropDownload();
    if (m_userInitiated) {
        m_window->showFailure(sentence);
        settleShowing();
    } else {
        endSession();
    }
}

void FeedUpdateFramework::offer(const UpdateFeed &feed)
{
    const QString version = feed.release.text;
    if (!m_userInitiated) {
        // A silent check keeps quiet about the version the user skipped; a check they asked for
        // shows it anyway.
        if (isSkipped(feed.release)) {
            endSession();
            m_updaterDelegate->didNotFindUpdate();
            return;
        }
        const bool focused = QGuiApplication::applicationState() == Qt::ApplicationActive;
        if (!m_userDriverDelegate->shouldHandleShowingScheduledUpdate(version, focused)) {
            endSession();
            m_userDriverDelegate->willHandleShowingUpdate(false, version, false);
            return;
        }
    }
    m_offer = feed;
    m_userDriverDelegate->willHandleShowingUpdate(true, version, m_userInitiated);
    const bool takeFocus = m_userInitiated || !m_userDriverDelegate->supportsGentleScheduledUpdateReminders();
    m_window->showUpdate(feed, m_running, takeFocus);
    settleShowing();
}

void FeedUpdateFramework::install()
{
    if (!m_offer)
        return;
    if (!QDesktopServices::openUrl(m_offer->downloadURL)) {
        // Nothing was installed: the offer stays open, so the user can try again or decide later.
        m_window->showNotice(QStringLiteral("Brellow could not open the download page %1.").arg(m_offer->downloadURL.toDisplayString()));
        return;
    }
    const QString version = m_offer->release.text;
    endSession();
    m_updaterDelegate->userDidMakeChoice(UpdateChoice::install, version);
}

void FeedUpdateFramework::remindLater()
{
    if (!m_offer)
        return;
    const QString version = m_offer->release.text;
    endSession();
    m_updaterDelegate->userDidMakeChoice(UpdateChoice::dismiss, version);
}

void FeedUpdateFramework::skip()
{
    if (!m_offer)
        return;
    const QString version = m_offer->release.text;
    // When the file cannot be written the skip still holds for this run.
    m_defaults.setString(skippedVersionKey, version);
    endSession();
    m_updaterDelegate->userDidMakeChoice(UpdateChoice::skip, version);
}

void FeedUpdateFramework::dismiss()
{
    endSession();
}

void FeedUpdateFramework::endSession()
{
    dropDownload();
    m_offer.reset();
    m_userInitiated = false;
    m_window->close();
    setSession(Session::idle);
}

void FeedUpdateFramework::settleShowing()
{
    // Without a window (its view failed to load) there is nothing to wait for: checking must
    // not stay blocked.
    if (m_window->isVisible())
        setSession(Session::showing);
    else
        endSession();
}

void FeedUpdateFramework::setSession(Session session)
{
    const bool before = canCheckForUpdates();
    m_session = session;
    if (canCheckForUpdates() != before)
        emit canCheckForUpdatesChanged(canCheckForUpdates());
}

void FeedUpdateFramework::dropDownload()
{
    if (!m_download)
        return;
    // Not deleted here: we may be inside one of its signals.
    m_download->disconnect(this);
    m_download->deleteLater();
    m_download = nullptr;
}

bool FeedUpdateFramework::isSkipped(const ReleaseNumber &release) const
{
    const std::optional<QString> skipped = skippedVersion();
    if (!skipped)
        return false;
    const std::optional<DottedVersion> version = DottedVersion::parse(*skipped);
    return version && *version == release.version;
}
