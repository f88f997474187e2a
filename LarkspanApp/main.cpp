#include "BuildSettings.h"
#include "app/HeadlessActivation.h"
#include "defaults/Defaults.h"
#include "desktop/ApplicationBus.h"
#include "desktop/ApplicationIdentity.h"
#include "desktop/InstanceHandOver.h"
#include "desktop/LoginItem.h"
#include "desktop/ModelActions.h"
#include "desktop/StateAdaptor.h"
#include "desktop/StatusWatch.h"
#include "model/AppModel.h"
#include "panel/MenuPanelView.h"
#include "panel/PanelViewModel.h"
#include "platform/EnginePrivilegeRequest.h"
#include "snapshot/SnapshotRequest.h"
#include "snapshot/SnapshotRun.h"
#include "tray/PanelWindow.h"
#include "tray/SignOutAlert.h"
#include "tray/TrayIcon.h"
#include "tray/TrayPresence.h"
#include "tunnel/TunnelController.h"
#include "ui/SettingsWindow.h"
#include "ui/SignInWindow.h"
#include "update/Updater.h"

#ifdef BRELLOW_TEST_HOOKS
#include "tray/ShownItemsProbe.h"
#endif

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickView>
#include <QScopeGuard>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

// Arguments that are URLs handed over by the desktop (sign-in links); options are not.
QStringList urlArguments(const QStringList &arguments)
{
    QStringList urls;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!argument.startsWith(QLatin1Char('-')) && argument.contains(QLatin1Char(':')))
            urls << argument;
    }
    return urls;
}

// The desktop action a launcher asks for without D-Bus activation ("--action add-network", the
// Exec of the entry's actions); empty when none.
QString launcherAction(const QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--action"));
    return at > 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

// Hands a launcher's action to the running instance: 0 when it ran it, 1 with its refusal, -1
// when no instance answers (this launch then runs and does it itself).
int actionInRunningInstance(QDBusConnection bus, const QString &action)
{
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(ApplicationBus::serviceName()).value())
        return -1;
    QDBusMessage call = QDBusMessage::createMethodCall(ApplicationBus::serviceName(), ApplicationBus::objectPath(),
                                                       QStringLiteral("org.freedesktop.Application"), QStringLiteral("ActivateAction"));
    call << action << QVariantList() << QVariantMap();
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return 0;
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.InvalidArgs")) {
        std::fprintf(stderr, "brellow: %s\n", qPrintable(reply.errorMessage()));
        return 1;
    }
    return -1;
}

// Registers the login item the first time the application runs for this user; later changes are
// the user's, in the settings window.
void registerLoginItemOnce(Defaults &defaults)
{
    const QString key = QStringLiteral("askedLoginItem");
    if (defaults.boolValue(key).value_or(false))
        return;
    defaults.setBool(key, true);
    LoginItem().registerItem();
}

// A launch that cannot hand over to the running instance says so and leaves.
int noAnswerExit(std::chrono::milliseconds bound)
{
    std::fprintf(stderr, "%s\n", qPrintable(InstanceHandOver::noAnswerLine(bound)));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("brellow"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("brellow.app"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(BuildSettings::shortVersion));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // A screenshot run is decided first: it replaces every other mode and starts nothing.
    if (const auto snapshot = SnapshotRequest::fromArguments(arguments))
        return runSnapshot(*snapshot, argc, argv);

    if (arguments.contains(QStringLiteral("--activate-extension"))) {
        QCoreApplication app(argc, argv);
        return runHeadlessActivation(AppModel::shared().tunnel());
    }

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ApplicationIdentity::apply();

    // A second launch hands its URL (or just itself) to the instance that runs and leaves; while
    // another instance owns the name it never runs a model of its own.
    const QStringList urls = urlArguments(arguments);
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString action = launcherAction(arguments);
    if (!action.isEmpty()) {
        if (const int handed = actionInRunningInstance(bus, action); handed >= 0)
            return handed;
    }
    const std::chrono::milliseconds handOverBound = InstanceHandOver::bound();
    switch (InstanceHandOver::run(bus, urls, handOverBound)) {
    case InstanceHandOver::Result::handedOver:
        return 0;
    case InstanceHandOver::Result::noAnswer:
        return noAnswerExit(handOverBound);
    case InstanceHandOver::Result::noInstance:
        break;
    }

    AppModel &model = AppModel::shared();
    // Both windows are created when first needed and kept for the whole run.
    SignInWindow signInWindow(model);
    model.setSignInWindow(&signInWindow);
    SettingsWindow settingsWindow(model, Updater::shared());

    // The panel: its view model, its view in the popup window, and the tray icon that opens it.
    // Without a tray the panel still comes up for the desktop's Activate.
    std::unique_ptr<PanelWindow> panelWindow;
    std::unique_ptr<TrayPresence> tray;
    const auto iconGeometry = [&tray] { return tray ? tray->iconGeometry() : QRect(); };
    QQmlEngine panelEngine;
    // The sign-out alert: beside the panel, answered later; the panel takes the focus back when
    // it closes, whichever way it was answered, before the answer acts.
    SignOutAlert signOutAlert(panelEngine);
    // The approval notice's button: the desktop asks for an administrator's password; once
    // granted, the engine restarts itself with the privilege and the notice goes.
    EnginePrivilegeRequest privilegeRequest;
    QObject::connect(&privilegeRequest, &EnginePrivilegeRequest::finished, [](bool granted, const QString &text) {
        if (granted)
            qCInfo(TunnelController::extensionLog(), "the tunnel engine was given its network privilege");
        else
            qCWarning(TunnelController::extensionLog(), "the tunnel engine's network privilege was not granted: %s", qPrintable(text));
    });
    PanelViewModel panel(model, Updater::shared(),
                         PanelViewModel::Hooks{
                             .openURL = {},
                             .copyText = {},
                             .confirmSignOut =
                                 [&panelWindow, &signOutAlert](const Account &account, std::function<void(bool)> answer) {
                                     QWindow *near = panelWindow ? panelWindow->view() : nullptr;
                                     signOutAlert.ask(account, near, [&panelWindow, answer = std::move(answer)](bool confirmed) {
                                         if (panelWindow)
                                             panelWindow->activateAgain();
                                         answer(confirmed);
                                     });
                                 },
                             .showSettings = [&settingsWindow] { settingsWindow.open(); },
                             .checkForUpdates = {},
                             .quit = [] { QCoreApplication::quit(); },
                             .grantEnginePrivilege = [&privilegeRequest] { privilegeRequest.start(); },
                         });
    // The window and the icon go first, on every way out: the view needs its engine and model.
    const auto closeTray = qScopeGuard([&tray, &panelWindow, &signOutAlert] {
        signOutAlert.dismiss();
        tray.reset();
        panelWindow.reset();
    });
    // The panel's view is loaded when the panel is first shown: start-up answers on the bus and
    // shows the tray icon without it.
    panelWindow = std::make_unique<PanelWindow>(
        model, [&panelEngine, &panel] { return MenuPanelView::create(panelEngine, panel); },
        [&panel] { panel.accounts()->setShowAccounts(false); });
    const auto showPanel = [&panelWindow, &iconGeometry] {
        if (panelWindow)
            panelWindow->show(iconGeometry());
    };
    // The icon where the desktop has a tray; otherwise the panel is an ordinary window.
    tray = std::make_unique<TrayPresence>(model, panelWindow.get(),
                                          TrayIcon::Hooks{
                                              .togglePanel =
                                                  [&panelWindow](const QRect &geometry) {
                                                      if (panelWindow)
                                                          panelWindow->toggle(geometry);
                                                  },
                                              .openPanel = showPanel,
                                              .showSettings = [&settingsWindow] { settingsWindow.open(); },
                                              .quit = [] { QCoreApplication::quit(); },
                                          },
                                          TrayIcon::isAvailable());

    ModelActions actions(model, ModelActions::Hooks{
                                    .activate = showPanel,
                                    .showSettings = [&settingsWindow] { settingsWindow.open(); },
                                    .checkForUpdates = [] { Updater::shared()->checkForUpdates(); },
                                    .quit = [] { QCoreApplication::quit(); },
                                });
    // The status loop runs while the panel is shown or a bus client watches the state.
    StatusWatch statusWatch(model, [&panelWindow] { return panelWindow && panelWindow->isShown(); });
    QObject::connect(panelWindow.get(), &PanelWindow::shownChanged, &statusWatch, [&statusWatch](bool shown) {
        if (!shown)
            statusWatch.panelHidden();
    });
    ApplicationBus applicationBus(actions, bus);
    auto *state = new StateAdaptor(&applicationBus, model, bus, ApplicationBus::objectPath());
    state->setWatchedHook([&statusWatch] { statusWatch.renew(); });
#ifdef BRELLOW_TEST_HOOKS
    // Test builds let a click-through read what the panel and the alert show, and where.
    ShownItemsProbe probe([&panelWindow]() -> QQuickWindow * { return panelWindow ? panelWindow->view() : nullptr; },
                          [&iconGeometry] { return iconGeometry(); }, &signOutAlert);
    probe.registerOn(bus);
#endif
    bool onBus = applicationBus.registerOnBus();
    while (!onBus && bus.isConnected()) {
        // Lost the race to another instance that started at the same time: hand over to it, or
        // claim the name again when it has gone meanwhile.
        const InstanceHandOver::Result result = InstanceHandOver::run(bus, urls, handOverBound);
        if (result == InstanceHandOver::Result::handedOver)
            return 0;
        if (result == InstanceHandOver::Result::noAnswer)
            return noAnswerExit(handOverBound);
        onBus = applicationBus.registerOnBus();
        if (!onBus && !bus.interface()->isServiceRegistered(ApplicationBus::serviceName()).value())
            break; // the name is free but cannot be claimed: run without the bus
    }
    if (!onBus)
        qWarning("%s", qPrintable(applicationBus.errorText()));

    model.start();
    // Without a tray the launch opens the panel's window.
    tray->launched();
    Updater::shared()->start();
    registerLoginItemOnce(model.defaults());
    if (!urls.isEmpty())
        QTimer::singleShot(0, &model, [&actions, url = urls.first()] { actions.openURLs({url}); });
    if (!action.isEmpty()) {
        QTimer::singleShot(0, &model, [&actions, action] {
            if (const QString refusal = actions.activateAction(action, {}); !refusal.isEmpty())
                qWarning("%s", qPrintable(refusal));
        });
    }

    const int status = QApplication::exec();
    model.setSignInWindow(nullptr);
    return status;
}
