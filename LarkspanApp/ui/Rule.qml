import QtQuick
import Brellow.Ui

// A separator line across the panel, 14 points in from each side.
Item {
    implicitWidth: 28
    implicitHeight: 9

    Rectangle {
        objectName: "line"
        x: 14
        y: 4
        width: parent.width - 28
        height: 1
        color: Colors.separator
    }
}
