import QtQuick
import Brellow.Ui

// The brand tile: the product mark in brandLight on a rounded brandDeep square.
Rectangle {
    id: tile

    property real size: 32

    width: size
    height: size
    radius: 0.22 * size
    color: Colors.brandDeep
    Accessible.ignored: true

    SpanMark {
        anchors.fill: parent
        anchors.margins: 0.14 * tile.size
        color: Colors.brandLight
    }
}
