import QtQuick
import QtQuick.Templates as T
import Brellow.Ui

// A standard push button (13-point title) drawn in the palette's colours, so that it follows
// the window's appearance rather than the desktop style's: the surface with a hairline
// separator border, a hoverFill wash while hovered (deeper while pressed), half transparent
// when disabled.
T.Button {
    id: button

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitContentHeight + topPadding + bottomPadding)
    font.pixelSize: 13
    topPadding: 4
    bottomPadding: 4
    leftPadding: 12
    rightPadding: 12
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
        implicitWidth: 64
        implicitHeight: 24
        radius: 6
        color: Colors.surface
        border.width: 1
        border.color: Colors.separator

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
