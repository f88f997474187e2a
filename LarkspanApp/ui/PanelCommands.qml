import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// The commands at the panel's foot: the console, updates, settings and quitting.
ColumnLayout {
    id: commands

    required property PanelViewModel panel

    spacing: 0

    Item {
        implicitHeight: 4
    }
    MenuRow {
        objectName: "openConsole"
        Layout.fillWidth: true
        visible: commands.panel.consoleShown
        title: "Open Console"
        help: commands.panel.consoleHelp
        onClicked: commands.panel.openConsole()
    }
    MenuRow {
        objectName: "updates"
        Layout.fillWidth: true
        title: commands.panel.updateTitle
        emphasis: commands.panel.updateEmphasis
        enabled: commands.panel.updateEnabled
        onClicked: commands.panel.checkForUpdates()
    }
    MenuRow {
        objectName: "settings"
        Layout.fillWidth: true
        title: "Settings…"
        shortcut: commands.panel.settingsHint
        onClicked: commands.panel.openSettings()
    }
    MenuRow {
        objectName: "quit"
        Layout.fillWidth: true
        title: "Quit Brellow"
        shortcut: commands.panel.quitHint
        onClicked: commands.panel.quit()
    }
}
