import QtQuick
import QtQuick.Templates as T
import Brellow.Ui

// A standard button in the small control size (11-point title). It draws its own background
// and title in the palette's colours: the stock style flattens the translucent hoverFill into an
// opaque fill, which hid the title in both appearances.
T.Button {
    id: button

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
    font.pixelSize: 11
    padding: 4
    leftPadding: 8
    rightPadding: 8
    opacity: MarkLooks.buttonOpacity(enabled)
    Accessible.name: text

    contentItem: Text {
        text: button.text
        font: button.font
        color: Colors.label
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitHeight: 20
        radius: 5
        color: Colors.hoverFill

        // Hover and press deepen the fill with a second layer of the same wash.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Colors.hoverFill
            opacity: button.down ? 1 : button.hovered ? 0.5 : 0
        }

        FocusRing {
            owner: button
            controlRadius: parent.radius
        }
    }
}
