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
    // The name takes the room left before the address, less 8 points, and is cut in the middle
    // only when that is too little. Its own box, not a second filling item beside a spacer: two
    // of those share the room between them and cut a name that would fit.
    Item {
        Layout.fillWidth: true
        Layout.minimumWidth: 8
        implicitHeight: thisName.implicitHeight
        Text {
            id: thisName
            objectName: "thisName"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, Math.min(parent.width - 8, Math.ceil(implicitWidth)))
            visible: thisRow.sectionModel.thisName !== ""
            text: thisRow.sectionModel.thisName
            font.pixelSize: 13
            color: Colors.textTertiary
            maximumLineCount: 1
            elide: Text.ElideMiddle
        }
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
