import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// The menu panel: one 320-point column of sections over the panel's ground. PanelViewModel
// decides what every section shows; this file only stacks them.
Item {
    id: menuPanel

    required property PanelViewModel panel

    width: 320
    implicitWidth: 320
    implicitHeight: column.implicitHeight + 10

    PanelBackground {
        anchors.fill: parent
    }

    PanelShortcuts {
        panel: menuPanel.panel
    }

    ColumnLayout {
        id: column
        x: 0
        y: 5
        width: menuPanel.width
        spacing: 0

        PanelHeader {
            objectName: "header"
            Layout.fillWidth: true
            panel: menuPanel.panel
        }
        PanelAccountList {
            objectName: "accountList"
            Layout.fillWidth: true
            panel: menuPanel.panel
        }
        Rule {
            Layout.fillWidth: true
        }
        PanelSignInBlock {
            objectName: "signInBlock"
            Layout.fillWidth: true
            visible: menuPanel.panel.signInBlockShown
            panel: menuPanel.panel
        }
        Rule {
            objectName: "signInRule"
            Layout.fillWidth: true
            visible: menuPanel.panel.signInBlockShown
        }
        PanelSignInPrompt {
            objectName: "signInPrompt"
            Layout.fillWidth: true
            visible: menuPanel.panel.signInPromptShown
            panel: menuPanel.panel
        }
        PanelConnectRow {
            objectName: "connectRow"
            Layout.fillWidth: true
            visible: menuPanel.panel.networkShown
            panel: menuPanel.panel
        }
        PanelNotices {
            objectName: "notices"
            Layout.fillWidth: true
            visible: menuPanel.panel.networkShown
            panel: menuPanel.panel
        }
        PanelThisComputerRow {
            objectName: "thisComputer"
            Layout.fillWidth: true
            visible: menuPanel.panel.thisRowShown
            panel: menuPanel.panel
        }
        SkeletonRows {
            objectName: "skeleton"
            Layout.fillWidth: true
            visible: menuPanel.panel.skeletonShown
        }
        PanelLists {
            objectName: "lists"
            Layout.fillWidth: true
            visible: menuPanel.panel.listsShown
            panel: menuPanel.panel
        }
        Rule {
            Layout.fillWidth: true
        }
        PanelCommands {
            objectName: "commands"
            Layout.fillWidth: true
            panel: menuPanel.panel
        }
    }
}
