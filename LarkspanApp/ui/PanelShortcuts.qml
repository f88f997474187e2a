import QtQuick
import Brellow.Ui

// The panel's keys while it has the focus: Ctrl+1 … Ctrl+9 switch to the Account at that
// position, Ctrl+, opens the settings, Ctrl+Q quits. Nothing to see and no space taken.
Item {
    id: keys

    required property PanelViewModel panel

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
                onActivated: keys.panel.shortcut(index + 1)
            }
        }
    }
    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.WindowShortcut
        onActivated: keys.panel.openSettings()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.WindowShortcut
        onActivated: keys.panel.quit()
    }
}
