import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// The row under a cut list that opens the console.
RowButton {
    id: showAll

    required property string title

    rowHeight: 26
    help: "Open the console"
    Accessible.name: title

    Item {
        implicitWidth: 24
        implicitHeight: 1
    }
    Gap {}
    Text {
        text: showAll.title
        font.pixelSize: 13
        color: Colors.textSecondary
        elide: Text.ElideRight
        // Its own width while there is room, cut when there is not.
        Layout.fillWidth: true
        // Whole pixels: the layout rounds, and a rounded-down width would cut the text.
        Layout.maximumWidth: Math.ceil(implicitWidth)
    }
    Item {
        Layout.fillWidth: true
    }
}
