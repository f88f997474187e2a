import QtQuick
import QtQuick.Templates as T
import Brellow.Ui

// The primary button: its title in onAccent on an accent rounded rectangle (accentPressed while
// pressed), half transparent when disabled. The whole shape takes the click.
T.Button {
    id: button

    property bool large: false

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(MarkLooks.buttonHeight(large), implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 12
    rightPadding: 12
    opacity: MarkLooks.buttonOpacity(enabled)
    Accessible.name: text

    contentItem: Text {
        text: button.text
        font.pixelSize: 13
        font.weight: RowKit.mediumWeight
        color: Colors.onAccent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: MarkLooks.buttonRadius(button.large)
        color: Colors[MarkLooks.buttonFill(button.down)]

        FocusRing {
            owner: button
            controlRadius: parent.radius
        }
    }
}
