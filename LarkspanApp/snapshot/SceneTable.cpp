#include "snapshot/SceneTable.h"

#include "links/DeepLink.h"
#include "snapshot/SampleData.h"

#include <functional>

namespace {

using Window = Scene::Window;

const QString partnerClient = QStringLiteral("gridwell");

SignIn partnerLink()
{
    return SignIn::confirming(DeepLink{.client = partnerClient});
}

// The home Account, active.
Scene home(QString name, std::optional<EngineStatus> engine, bool connected, Window window = Window::panel)
{
    return Scene{.name = std::move(name),
                 .model = {.accounts = SampleData::oneAccountList(),
                           .activeID = SampleData::homeAccount().id,
                           .engine = std::move(engine),
                           .previewConnected = connected},
                 .window = window};
}

// No Account at all.
Scene signedOut(QString name, SignIn signIn, Window window)
{
    return Scene{.name = std::move(name), .model = {.signIn = std::move(signIn)}, .window = window};
}

Scene threeAccounts(QString name, std::optional<EngineStatus> engine, bool connected, Window window = Window::panel)
{
    Scene scene = home(std::move(name), std::move(engine), connected, window);
    scene.model.accounts = SampleData::threeAccountList();
    return scene;
}

struct Entry
{
    QString name;
    std::function<Scene(const QString &)> make;
};

const QList<Entry> &table()
{
    static const QList<Entry> entries{
        {QStringLiteral("signed-out"), [](const QString &n) { return signedOut(n, SignIn::idle(), Window::panel); }},
        {QStringLiteral("signing-in"),
         [](const QString &n) { return signedOut(n, SignIn::showingCode(SampleData::prefilledStart(), std::nullopt), Window::panel); }},
        {QStringLiteral("disconnected"), [](const QString &n) { return home(n, std::nullopt, false); }},
        {QStringLiteral("connecting"),
         [](const QString &n) {
             Scene scene = home(n, std::nullopt, false);
             scene.model.previewConnecting = true;
             return scene;
         }},
        {QStringLiteral("connected-many"), [](const QString &n) { return home(n, SampleData::busyStatus(), true); }},
        {QStringLiteral("accounts"),
         [](const QString &n) {
             Scene scene = home(n, SampleData::homeStatus(), true);
             scene.showAccounts = true;
             return scene;
         }},
        {QStringLiteral("accounts-multi"),
         [](const QString &n) {
             Scene scene = threeAccounts(n, SampleData::busyStatus(), true);
             scene.showAccounts = true;
             return scene;
         }},
        {QStringLiteral("partner"),
         [](const QString &n) {
             return Scene{.name = n,
                          .model = {.accounts = {SampleData::partnerAccount()},
                                    .activeID = SampleData::partnerAccount().id,
                                    .engine = SampleData::partnerStatus(),
                                    .previewConnected = true}};
         }},
        {QStringLiteral("switching-multi"),
         [](const QString &n) {
             Scene scene = threeAccounts(n, std::nullopt, false);
             scene.model.switching = SampleData::partnerAccount().title();
             return scene;
         }},
        {QStringLiteral("empty"), [](const QString &n) { return home(n, SampleData::emptyStatus(), true); }},
        {QStringLiteral("error"),
         [](const QString &n) {
             Scene scene = home(n, std::nullopt, false);
             scene.model.error = QStringLiteral("Cannot reach Brellow. Check your internet connection and try again.");
             scene.extensionState = ExtensionState::needsApproval();
             return scene;
         }},
        {QStringLiteral("update"),
         [](const QString &n) {
             Scene scene = home(n, SampleData::homeStatus(), true);
             scene.pendingUpdate = QStringLiteral("1.1.1");
             return scene;
         }},
        {QStringLiteral("long-names"),
         [](const QString &n) {
             Scene scene = home(n, SampleData::longNamesStatus(), true);
             scene.model.accounts = {SampleData::longNamesAccount()};
             return scene;
         }},
        {QStringLiteral("sign-in-approved"),
         [](const QString &n) { return signedOut(n, SignIn::connecting(std::nullopt), Window::signInWindow); }},
        {QStringLiteral("sign-in-link-new"), [](const QString &n) { return signedOut(n, partnerLink(), Window::signInWindow); }},
        {QStringLiteral("sign-in-link-multi"),
         [](const QString &n) {
             Scene scene = home(n, std::nullopt, true, Window::signInWindow);
             scene.model.signIn = partnerLink();
             return scene;
         }},
        {QStringLiteral("menubar"),
         [](const QString &n) { return threeAccounts(n, SampleData::homeStatus(), true, Window::menuBarStrip); }},
        {QStringLiteral("sign-in"),
         [](const QString &n) {
             return signedOut(n, SignIn::showingCode(SampleData::prefilledStart(), std::nullopt), Window::signInWindow);
         }},
        {QStringLiteral("sign-in-typed"),
         [](const QString &n) {
             return signedOut(n, SignIn::showingCode(SampleData::typedStart(), std::nullopt), Window::signInWindow);
         }},
        {QStringLiteral("sign-in-link"),
         [](const QString &n) {
             Scene scene = home(n, std::nullopt, true, Window::signInWindow);
             scene.model.signIn = partnerLink();
             return scene;
         }},
        {QStringLiteral("sign-in-failed"),
         [](const QString &n) {
             return signedOut(n,
                              SignIn::failed(QStringLiteral("The code expired before it was approved. Get a new code and try again."),
                                             std::nullopt),
                              Window::signInWindow);
         }},
        {QStringLiteral("settings"), [](const QString &n) { return home(n, SampleData::homeStatus(), true, Window::settingsWindow); }},
        // The confirmation before signing out of the active Network.
        {QStringLiteral("sign-out-alert"), [](const QString &n) { return home(n, SampleData::homeStatus(), true, Window::signOutAlert); }},
    };
    return entries;
}

} // namespace

QStringList SceneTable::names()
{
    QStringList names;
    for (const Entry &entry : table())
        names << entry.name;
    return names;
}

Scene SceneTable::scene(const QString &name)
{
    for (const Entry &entry : table()) {
        if (entry.name == name)
            return entry.make(name);
    }
    return home(name, SampleData::homeStatus(), true);
}
