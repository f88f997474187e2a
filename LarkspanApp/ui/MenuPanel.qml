import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brellow.Ui

// The menu panel: one 320-point column of sections over the panel's ground. PanelViewModel
// decides what every section shows; this file only stacks them. The header and the commands
// always show; between them the sections scroll when the panel would be taller than
// `maximumHeight` (its window sets the available height of its screen).
Item {
    id: menuPanel

    required property PanelViewModel panel
    property real maximumHeight: Infinity

    width: 320
    implicitWidth: 320
    implicitHeight: header.height + middle.height + footer.implicitHeight + 10

    PanelBackground {
        anchors.fill: parent
    }

    PanelShortcuts {
        panel: menuPanel.panel
    }

    PanelHeader {
        id: header
        objectName: "header"
        y: 5
        width: menuPanel.width
        panel: menuPanel.panel
    }

    Flickable {
        id: middle
        objectName: "middle"
        y: header.y + header.height
        width: menuPanel.width
        height: Math.min(contentHeight, Math.max(0, menuPanel.maximumHeight - 10 - header.height - footer.implicitHeight))
        contentWidth: width
        contentHeight: sections.implicitHeight
        interactive: contentHeight > height
        clip: interactive
        boundsBehavior: Flickable.StopAtBounds

        ScrollBar.vertical: ScrollBar {
            objectName: "panelScrollBar"
            policy: middle.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        ColumnLayout {
            id: sections
            width: middle.width
            spacing: 0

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
                visible: menuPanel.panel.signInRuleShown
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
        }
    }

    ColumnLayout {
        id: footer
        y: middle.y + middle.height
        width: menuPanel.width
        spacing: 0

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
