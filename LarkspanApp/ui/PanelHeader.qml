import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// The panel's first row: the brand and "Not signed in" (or "Signing in") without an Account;
// with one, the active Network as a row that opens and closes the Account list.
Item {
    id: header

    required property PanelAccountsSection sectionModel

    implicitWidth: 320
    implicitHeight: 44

    RowLayout {
        objectName: "brand"
        visible: !header.sectionModel.hasAccount
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 0

        BrandTile {
            size: 24
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
        }
        Gap {}
        TwoLines {
            Layout.fillWidth: true
            title: header.sectionModel.headerTitle
            subtitle: header.sectionModel.headerSubtitle
            weight: Font.DemiBold
        }
    }

    RowButton {
        objectName: "activeAccount"
        visible: header.sectionModel.hasAccount
        anchors.fill: parent
        rowHeight: 44
        help: header.sectionModel.headerHelp
        // Its tooltip stays on the header: under it, it would cover the open list's first row.
        helpInside: true
        Accessible.name: header.sectionModel.headerAccessibleName
        onClicked: header.sectionModel.toggleAccounts()

        AccountTile {
            initial: header.sectionModel.headerInitial
            managed: header.sectionModel.headerManaged
            size: 24
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
        }
        Gap {}
        TwoLines {
            Layout.fillWidth: true
            title: header.sectionModel.headerTitle
            subtitle: header.sectionModel.headerSubtitle
            weight: Font.DemiBold
        }
        Item {
            Layout.minimumWidth: 8
            implicitWidth: 8
        }
        Symbol {
            objectName: "chevron"
            name: "chevron.down"
            size: 10
            weight: Font.DemiBold
            color: Colors.textTertiary
            rotation: header.sectionModel.chevronRotation
            Behavior on rotation {
                enabled: !Appearance.reduceMotion
                NumberAnimation {
                    duration: 150
                    easing.type: Easing.OutQuad
                }
            }
        }
    }
}
