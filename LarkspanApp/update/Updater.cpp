#include "update/Updater.h"

#include "BuildSettings.h"
#include "async/Errors.h"
#include "async/Sleep.h"
#include "defaults/Defaults.h"
#include "update/FeedUpdateFramework.h"

#include <QPointer>

Updater *Updater::shared()
{
    // Never destroyed: the process keeps its one Updater until it ends.
    static Updater *const instance = new Updater();
    return instance;
}

Updater::ControllerFactory Updater::standardControllerFactory()
{
    return [](UpdaterDelegate *updaterDelegate, UserDriverDelegate *userDriverDelegate) -> std::unique_ptr<UpdateFramework> {
        return std::make_unique<FeedUpdateFramework>(true, updaterDelegate, userDriverDelegate,
                                                     Defaults(FeedUpdateFramework::standardDefaultsPath()));
    };
}

Updater::Updater(ControllerFactory makeController, std::chrono::milliseconds firstCheckDelay, QObject *parent)
    : QObject(parent)
    , m_makeController(std::move(makeController))
    , m_firstCheckDelay(firstCheckDelay)
{
}

Updater::~Updater()
{
    // The first-check task notices at its wake-up that we are gone.
    m_firstCheck.cancel();
    disconnect(m_observation);
}

void Updater::setPending(const QString &version)
{
    if (m_pending == version)
        return;
    m_pending = version;
    emit pendingChanged();
}

void Updater::setCanCheck(bool canCheck)
{
    if (m_canCheck == canCheck)
        return;
    m_canCheck = canCheck;
    emit canCheckChanged();
}

void Updater::start()
{
    if (m_controller)
        return;
    m_controller = m_makeController(this, this);
    if (!m_controller)
        return;

    // The connection ends with either side, so the controller never reaches a dead Updater.
    m_observation = connect(m_controller.get(), &UpdateFramework::canCheckForUpdatesChanged, this, &Updater::setCanCheck);
    setCanCheck(m_controller->canCheckForUpdates());

    m_firstCheck = TaskHandle::start([self = QPointer<Updater>(this), delay = m_firstCheckDelay](CancelToken token) -> QCoro::Task<void> {
        try {
            co_await cancellableSleep(delay, token);
        } catch (const CancelledError &) {
            // A shortened wait still ends in the check.
        }
        if (!self || !self->m_controller)
            co_return;
        if (!self->m_controller->sessionInProgress())
            self->m_controller->checkForUpdatesInBackground();
    });
}

void Updater::checkForUpdates()
{
    if (!m_controller)
        return;
    activateApplication();
    m_controller->checkForUpdates();
}

void Updater::cutFirstCheckWaitShort()
{
    m_firstCheck.cancel();
}

QString Updater::feedURLString() const
{
    const QString override = qEnvironmentVariable(feedURLEnvironmentVariable);
    if (!override.isEmpty())
        return override;
    return QString::fromLatin1(BuildSettings::updateFeedURL);
}

void Updater::didNotFindUpdate()
{
    setPending(QString());
}

void Updater::userDidMakeChoice(UpdateChoice choice, const QString &displayVersion)
{
    setPending(choice == UpdateChoice::dismiss ? displayVersion : QString());
}

void Updater::willHandleShowingUpdate(bool, const QString &, bool)
{
    // After the framework has put its window up, from the event loop.
    QMetaObject::invokeMethod(this, &Updater::activateApplication, Qt::QueuedConnection);
}

void Updater::activateApplication()
{
    if (m_controller)
        m_controller->activateWindows();
}
