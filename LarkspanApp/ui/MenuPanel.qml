import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brellow.Ui

// The menu panel: one 320-point column of sections over the panel's ground. Each section's
// view model (a property of PanelViewModel) decides what it shows; this file only stacks them. The header and the commands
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
        accounts: menuPanel.panel.accounts
        commands: menuPanel.panel.commands
    }

    PanelHeader {
        id: header
        objectName: "header"
        y: 5
        width: menuPanel.width
        sectionModel: menuPanel.panel.accounts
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
                sectionModel: menuPanel.panel.accounts
            }
            Rule {
                Layout.fillWidth: true
            }
            PanelSignInBlock {
                objectName: "signInBlock"
                Layout.fillWidth: true
                visible: menuPanel.panel.signIn.signInBlockShown
                sectionModel: menuPanel.panel.signIn
            }
            Rule {
                objectName: "signInRule"
                Layout.fillWidth: true
                visible: menuPanel.panel.signIn.signInRuleShown
            }
            PanelSignInPrompt {
                objectName: "signInPrompt"
                Layout.fillWidth: true
                visible: menuPanel.panel.signIn.signInPromptShown
                sectionModel: menuPanel.panel.signIn
            }
            PanelConnectRow {
                objectName: "connectRow"
                Layout.fillWidth: true
                visible: menuPanel.panel.connection.networkShown
                sectionModel: menuPanel.panel.connection
            }
            PanelNotices {
                objectName: "notices"
                Layout.fillWidth: true
                visible: menuPanel.panel.connection.networkShown
                sectionModel: menuPanel.panel.connection
            }
            PanelThisComputerRow {
                objectName: "thisComputer"
                Layout.fillWidth: true
                visible: menuPanel.panel.lists.thisRowShown
                sectionModel: menuPanel.panel.lists
            }
            SkeletonRows {
                objectName: "skeleton"
                Layout.fillWidth: true
                visible: menuPanel.panel.lists.skeletonShown
            }
            PanelLists {
                objectName: "lists"
                Layout.fillWidth: true
                visible: menuPanel.panel.lists.listsShown
                sectionModel: menuPanel.panel.lists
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
            sectionModel: menuPanel.panel.commands
        }
    }
}
