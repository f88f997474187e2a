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
        maximumLineCount: 1
        elide: Text.ElideRight
        Layout.fillWidth: true
        Layout.maximumWidth: implicitWidth
    }
    Item {
        Layout.fillWidth: true
    }
}
