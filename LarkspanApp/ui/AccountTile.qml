import QtQuick
import Brellow.Ui

// An Account's tile: its initial on a rounded square (see MarkLooks for the two looks).
Rectangle {
    id: tile

    required property string initial
    property bool managed: false
    property real size: 28

    width: size
    height: size
    radius: 0.22 * size
    color: Colors[MarkLooks.tileFill(managed)]
    border.width: MarkLooks.tileOutlineWidth(managed)
    border.color: Colors[MarkLooks.tileOutline(managed)]
    Accessible.ignored: true

    Text {
        objectName: "initial"
        anchors.centerIn: parent
        text: tile.initial
        font.pixelSize: 0.5 * tile.size
        font.weight: Font.DemiBold
        color: Colors[MarkLooks.tileText(tile.managed)]
    }
}
