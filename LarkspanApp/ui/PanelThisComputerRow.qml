import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// This computer: its name and address in the Network; a click copies the address.
RowButton {
    id: thisRow

    required property PanelListsSection sectionModel

    rowHeight: 26
    help: sectionModel.thisHelp
    Accessible.name: sectionModel.thisAccessibleName
    onClicked: sectionModel.copyThisAddress()

    Lead {
        Symbol {
            name: "laptopcomputer"
            size: 13
        }
    }
    Gap {}
    Text {
        objectName: "thisTitle"
        text: thisRow.sectionModel.thisTitle
        font.pixelSize: 13
        color: Colors[thisRow.sectionModel.thisTitleColor]
    }
    Item {
        visible: thisRow.sectionModel.thisName !== ""
        implicitWidth: 6
    }
    Text {
        objectName: "thisName"
        visible: thisRow.sectionModel.thisName !== ""
        text: thisRow.sectionModel.thisName
        font.pixelSize: 13
        color: Colors.textTertiary
        maximumLineCount: 1
        elide: Text.ElideMiddle
        // Its own width while there is room, cut when there is not.
        Layout.fillWidth: true
        Layout.maximumWidth: Math.ceil(implicitWidth)
    }
    Item {
        Layout.fillWidth: true
        Layout.minimumWidth: 8
    }
    Trailing {
        objectName: "thisTrailing"
        copied: thisRow.sectionModel.thisCopied
        Text {
            objectName: "thisAddress"
            text: thisRow.sectionModel.thisAddress
            font.pixelSize: 11
            font.family: RowKit.monospaceFamily
            color: Colors.textSecondary
        }
    }
}
