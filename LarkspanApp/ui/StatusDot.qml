import QtQuick
import Brellow.Ui

// A 7-point status dot: filled with `color`, or a 1.25-point ring of it when hollow.
Item {
    id: dot

    required property color color
    property bool hollow: false

    implicitWidth: MarkLooks.dotSize
    implicitHeight: MarkLooks.dotSize
    Accessible.ignored: true

    Rectangle {
        objectName: "dot"
        anchors.fill: parent
        radius: width / 2
        color: dot.hollow ? Colors.clear : dot.color
        border.width: MarkLooks.dotRing(dot.hollow)
        border.color: dot.color
    }
}
