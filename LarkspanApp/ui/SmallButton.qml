import QtQuick
import QtQuick.Controls
import Brellow.Ui

// A standard button in the small control size (11-point title), in the palette's colours so
// that it follows the appearance with the rest of the view.
Button {
    id: button

    font.pixelSize: 11
    padding: 4
    leftPadding: 8
    rightPadding: 8
    palette.button: Colors.hoverFill
    palette.mid: Colors.subtleFill
    palette.buttonText: Colors.label
    palette.windowText: Colors.label
    Accessible.name: text
}
