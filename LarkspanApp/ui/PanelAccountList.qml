import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brellow.Ui

// Under the header while it is open: the other Accounts (a click switches, the context menu
// signs out), "Add Network…" and "Sign Out of {title}…". It opens and closes by growing from
// the header, 0.15 s ease-out, at once under reduced motion.
Item {
    id: list

    required property PanelAccountsSection sectionModel

    // How far open the list is, 0 to 1.
    property real openness: sectionModel.showAccounts ? 1 : 0
    Behavior on openness {
        enabled: !Appearance.reduceMotion
        NumberAnimation {
            duration: 150
            easing.type: Easing.OutQuad
        }
    }

    visible: openness > 0
    clip: true
    implicitWidth: 320
    implicitHeight: Math.round((rows.implicitHeight + 4) * openness)

    ColumnLayout {
        id: rows
        width: list.width
        spacing: 0

        Repeater {
            model: list.sectionModel.accountRows
            RowButton {
                id: accountRow
                required property var modelData
                objectName: "account:" + modelData.id
                Layout.fillWidth: true
                rowHeight: 40
                help: modelData.help
                enabled: modelData.enabled
                Accessible.name: modelData.accessibleName
                onClicked: list.sectionModel.switchTo(modelData.id)

                AccountTile {
                    initial: accountRow.modelData.initial
                    managed: accountRow.modelData.managed
                    size: 24
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                }
                Gap {}
                TwoLines {
                    Layout.fillWidth: true
                    title: accountRow.modelData.title
                    subtitle: accountRow.modelData.subtitle
                }
                Item {
                    Layout.minimumWidth: 8
                    implicitWidth: 8
                }
                Text {
                    objectName: "hint"
                    visible: accountRow.modelData.hint !== ""
                    text: accountRow.modelData.hint
                    font.pixelSize: 12
                    color: Colors.textTertiary
                }

                // The context menu (right click) with the row's one sign-out item.
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: menu.popup()
                }
                Menu {
                    id: menu
                    MenuItem {
                        objectName: "signOutItem"
                        text: accountRow.modelData.signOutTitle
                        enabled: accountRow.modelData.signOutEnabled
                        onTriggered: list.sectionModel.signOutOf(accountRow.modelData.id)
                    }
                }
            }
        }

        IconRow {
            objectName: "addNetwork"
            Layout.fillWidth: true
            symbol: "plus"
            title: "Add Network…"
            enabled: list.sectionModel.addNetworkEnabled
            onClicked: list.sectionModel.addNetwork()
        }
        IconRow {
            objectName: "signOutActive"
            Layout.fillWidth: true
            visible: list.sectionModel.signOutActiveTitle !== ""
            symbol: "rectangle.portrait.and.arrow.right"
            title: list.sectionModel.signOutActiveTitle
            enabled: list.sectionModel.signOutActiveEnabled
            onClicked: list.sectionModel.signOutOfActive()
        }
    }
}
