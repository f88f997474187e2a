#pragma once

#include "async/TaskHandle.h"
#include "update/UpdateFramework.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

// The application's side of self-updating: starts the update framework once, publishes whether
// a user-started check is possible and which postponed update waits, answers the framework's
// questions, and offers "Check for Updates…" to the menu panel and the settings window.
class Updater : public QObject, public UpdaterDelegate, public UserDriverDelegate
{
    Q_OBJECT
    // Display version of an update the user postponed; empty when none.
    Q_PROPERTY(QString pending READ pending NOTIFY pendingChanged)
    // Whether "Check for Updates…" can run now.
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)

public:
    // Makes the framework's controller, started at once, with the two delegates.
    using ControllerFactory = std::function<std::unique_ptr<UpdateFramework>(UpdaterDelegate *, UserDriverDelegate *)>;

    static constexpr std::chrono::milliseconds standardFirstCheckDelay = std::chrono::seconds(10);
    // Overrides the build's feed address, for a local feed in development and tests.
    static constexpr char feedURLEnvironmentVariable[] = "BRELLOW_UPDATE_FEED_URL";

    // The one instance of the application, created on first use and kept for the whole process.
    static Updater *shared();
    // The production controller: our feed framework with the build's configuration.
    static ControllerFactory standardControllerFactory();

    explicit Updater(ControllerFactory makeController = standardControllerFactory(),
                     std::chrono::milliseconds firstCheckDelay = standardFirstCheckDelay, QObject *parent = nullptr);
    ~Updater() override;

    QString pending() const { return m_pending; }
    bool canCheck() const { return m_canCheck; }
    UpdateFramework *controller() const { return m_controller.get(); }

    // Sets `pending` directly, for the screenshot scenes that show a waiting update.
    void setPending(const QString &version);

    // Creates and starts the controller unless there is one, follows its can-check state and
    // makes one background check after the first-check delay.
    Q_INVOKABLE void start();
    // Brings the update windows forward and asks for a user-started check; before start() it
    // does nothing.
    Q_INVOKABLE void checkForUpdates();
    // Ends the wait before the first background check early; the check then runs at once.
    void cutFirstCheckWaitShort();

    // UpdaterDelegate
    QString feedURLString() const override;
    void didNotFindUpdate() override;
    void userDidMakeChoice(UpdateChoice choice, const QString &displayVersion) override;

    // UserDriverDelegate
    bool supportsGentleScheduledUpdateReminders() const override { return true; }
    bool shouldHandleShowingScheduledUpdate(const QString &, bool) override { return true; }
    void willHandleShowingUpdate(bool handleShowingUpdate, const QString &displayVersion, bool userInitiated) override;

signals:
    void pendingChanged();
    void canCheckChanged();

private:
    void setCanCheck(bool canCheck);
    // Activating the application: on this desktop, bringing the update windows forward.
    void activateApplication();

    QString m_pending;
    bool m_canCheck = false;
    std::unique_ptr<UpdateFramework> m_controller;
    QMetaObject::Connection m_observation;

    ControllerFactory m_makeController;
    std::chrono::milliseconds m_firstCheckDelay;
    TaskHandle m_firstCheck;
};
