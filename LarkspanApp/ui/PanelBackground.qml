import QtQuick
import Brellow.Ui

// The panel's ground: where the window can be translucent, a translucent surface with the glass
// wash over it; the solid surface under reduce-transparency, without compositing and in opaque
// screenshots.
Rectangle {
    id: ground

    color: Colors[RowKit.panel(Appearance.solidBackground)]

    Rectangle {
        objectName: "wash"
        anchors.fill: parent
        visible: !Appearance.solidBackground
        color: Colors.glassWash
    }
}
