import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// The commands at the panel's foot: the console, updates, settings and quitting.
ColumnLayout {
    id: commands

    required property PanelCommandsSection sectionModel

    spacing: 0

    Item {
        implicitHeight: 4
    }
    MenuRow {
        objectName: "openConsole"
        Layout.fillWidth: true
        visible: commands.sectionModel.consoleShown
        title: "Open Console"
        help: commands.sectionModel.consoleHelp
        onClicked: commands.sectionModel.openConsole()
    }
    MenuRow {
        objectName: "updates"
        Layout.fillWidth: true
        title: commands.sectionModel.updateTitle
        emphasis: commands.sectionModel.updateEmphasis
        enabled: commands.sectionModel.updateEnabled
        onClicked: commands.sectionModel.checkForUpdates()
    }
    MenuRow {
        objectName: "settings"
        Layout.fillWidth: true
        title: "Settings…"
        shortcut: commands.sectionModel.settingsHint
        onClicked: commands.sectionModel.openSettings()
    }
    MenuRow {
        objectName: "quit"
        Layout.fillWidth: true
        title: "Quit Brellow"
        shortcut: commands.sectionModel.quitHint
        onClicked: commands.sectionModel.quit()
    }
}
