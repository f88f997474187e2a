import QtQuick
import Brellow.Ui

// A small indeterminate progress spinner: eight spokes in the secondary text colour, fading
// around the circle, turning one spoke at a time while running. A still frame still reads
// as a spinner.
Item {
    id: spinner

    property bool running: true
    property int step: 0

    implicitWidth: 16
    implicitHeight: 16
    Accessible.role: Accessible.Indicator
    Accessible.name: "Progress"

    Repeater {
        model: 8
        Rectangle {
            objectName: "spoke"
            required property int index
            width: Math.max(1.5, spinner.width / 9)
            height: spinner.height * 0.28
            radius: width / 2
            x: (spinner.width - width) / 2
            y: 0
            color: Colors.textSecondary
            // The spoke at the turning head is full strength; those behind it fade.
            opacity: 1 - ((spinner.step - index + 8) % 8) / 8 * 0.85
            transform: Rotation {
                origin.x: width / 2
                origin.y: spinner.height / 2
                angle: index * 45
            }
        }
    }

    // Only while its window is up: an item stays visible in a hidden window, and a timer
    // there would wake the application eleven times a second for nobody.
    Timer {
        interval: 90
        repeat: true
        running: spinner.running && spinner.visible && spinner.Window.window !== null && spinner.Window.window.visible
        onTriggered: spinner.step = (spinner.step + 1) % 8
    }
}
