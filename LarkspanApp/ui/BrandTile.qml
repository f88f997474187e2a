import QtQuick
import Brellow.Ui

// The brand tile: the product mark in brandLight on a rounded brandDeep square, with a hairline
// in brandTileOutline (dark only: the deep square is too close to the dark surface alone).
Rectangle {
    id: tile

    property real size: 32

    width: size
    height: size
    radius: 0.22 * size
    color: Colors.brandDeep
    border.width: 1
    border.color: Colors.brandTileOutline
    Accessible.ignored: true

    SpanMark {
        anchors.fill: parent
        anchors.margins: 0.14 * tile.size
        color: Colors.brandLight
    }
}
