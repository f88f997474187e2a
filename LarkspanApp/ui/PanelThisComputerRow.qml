import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// This computer: its name and address in the Network; a click copies the address.
RowButton {
    id: thisRow

    required property PanelViewModel panel

    rowHeight: 26
    help: panel.thisHelp
    Accessible.name: panel.thisAccessibleName
    onClicked: panel.copyThisAddress()

    Lead {
        Symbol {
            name: "laptopcomputer"
            size: 13
        }
    }
    Gap {}
    Text {
        objectName: "thisTitle"
        text: thisRow.panel.thisTitle
        font.pixelSize: 13
        color: Colors[thisRow.panel.thisTitleColor]
    }
    Item {
        visible: thisRow.panel.thisName !== ""
        implicitWidth: 6
    }
    Text {
        objectName: "thisName"
        visible: thisRow.panel.thisName !== ""
        text: thisRow.panel.thisName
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
        copied: thisRow.panel.thisCopied
        Text {
            objectName: "thisAddress"
            text: thisRow.panel.thisAddress
            font.pixelSize: 11
            font.family: RowKit.monospaceFamily
            color: Colors.textSecondary
        }
    }
}
