import QtQuick
import Brellow.Ui

// The line an empty section shows, lined up with the rows' titles (14 + 32 points in).
Item {
    id: line

    required property string text

    implicitWidth: label.implicitWidth + 46 + 14
    implicitHeight: label.implicitHeight + 8

    Text {
        id: label
        x: 46
        y: 4
        width: line.width - 46 - 14
        text: line.text
        font.pixelSize: 12
        color: Colors.textSecondary
        wrapMode: Text.Wrap
    }
}
