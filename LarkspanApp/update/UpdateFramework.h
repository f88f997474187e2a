#pragma once

#include <QObject>
#include <QString>

// What the user chose about an offered update.
enum class UpdateChoice {
    skip,    // never offer this version again in the background
    install, // the update is being installed (here: its download page was opened)
    dismiss, // neither: remind me later
};

// The questions a self-update framework asks about checking.
class UpdaterDelegate
{
public:
    virtual ~UpdaterDelegate() = default;
    // The feed's address; the empty text when none is configured.
    virtual QString feedURLString() const = 0;
    // A check (of either kind) found nothing to offer.
    virtual void didNotFindUpdate() = 0;
    // The user answered the window that offered `displayVersion`.
    virtual void userDidMakeChoice(UpdateChoice choice, const QString &displayVersion) = 0;
};

// The questions a self-update framework asks about showing its windows.
class UserDriverDelegate
{
public:
    virtual ~UserDriverDelegate() = default;
    // Yes: a scheduled update may appear without taking focus; the delegate brings it forward
    // itself (willHandleShowingUpdate). No: the framework's window takes focus on its own.
    virtual bool supportsGentleScheduledUpdateReminders() const = 0;
    // Whether the framework shows an update that a scheduled check found; `immediateFocus` says
    // whether the application is in focus right now.
    virtual bool shouldHandleShowingScheduledUpdate(const QString &displayVersion, bool immediateFocus) = 0;
    // The framework is about to show (or, when `handleShowingUpdate` is false, leaves to the
    // delegate) the update `displayVersion`; `userInitiated` tells which kind of check found it.
    virtual void willHandleShowingUpdate(bool handleShowingUpdate, const QString &displayVersion, bool userInitiated) = 0;
};

// The self-update framework as the application drives it: the "standard controller" that is
// started once and then checks on its own schedule, shows its own windows and reports through
// the two delegates. Another platform's framework can stand behind the same interface.
class UpdateFramework : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    using QObject::QObject;

    // Whether a user-started check may begin now: started, and no check or window in progress.
    virtual bool canCheckForUpdates() const = 0;
    // Whether a check runs or an update window is open.
    virtual bool sessionInProgress() const = 0;

    // Starts checking on the framework's own schedule; a framework created with its start-now
    // option has already done so.
    virtual void startUpdater() = 0;
    // A silent check: its window shows only when it finds an update to offer.
    virtual void checkForUpdatesInBackground() = 0;
    // A check the user asked for: its window shows whatever the outcome.
    virtual void checkForUpdates() = 0;
    // Brings the framework's open windows to the front with focus: what activating the
    // application amounts to for them on this desktop.
    virtual void activateWindows() = 0;

signals:
    void canCheckForUpdatesChanged(bool canCheck);
};
