import QtQuick
import Brellow.Ui

// The panel's keys while it has the focus: Ctrl+1 … Ctrl+9 switch to the Account at that
// position, Ctrl+, opens the settings, Ctrl+Q quits. Nothing to see and no space taken.
Item {
    id: keys

    required property PanelAccountsSection accounts
    required property PanelCommandsSection commands

    width: 0
    height: 0
    visible: false
    Accessible.ignored: true

    Repeater {
        model: 9
        Item {
            required property int index
            Shortcut {
                sequence: "Ctrl+" + (index + 1)
                context: Qt.WindowShortcut
                onActivated: keys.accounts.shortcut(index + 1)
            }
        }
    }
    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.WindowShortcut
        onActivated: keys.commands.openSettings()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.WindowShortcut
        onActivated: keys.commands.quit()
    }
}
