#pragma once

#include "model/AppModel.h"
#include "tunnel/ExtensionState.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What a screenshot scene shows: the model's published values, a few values of other parts,
// and the window that is pictured.
struct Scene
{
    enum class Window { panel, menuBarStrip, signInWindow, settingsWindow, signOutAlert };

    QString name;
    AppModel::Sample model;
    std::optional<ExtensionState> extensionState; // the tunnel's, when the scene sets it
    std::optional<QString> pendingUpdate;         // the updater's, when the scene sets it
    Window window = Window::panel;
    bool showAccounts = false; // the panel opens with its Account list

    bool operator==(const Scene &) const = default;
};

namespace SceneTable {

// The named scenes in table order.
QStringList names();
// The scene called `name` (exact, case-sensitive). Any other name, "connected" among them, is
// the panel with the home Account connected.
Scene scene(const QString &name);

} // namespace SceneTable
