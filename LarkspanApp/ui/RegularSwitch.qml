import QtQuick
import QtQuick.Templates as T
import Brellow.Ui

// An on/off switch drawn in the palette's colours: the track in accent when on and in
// switchTrackOff when off, a round knob in switchKnob that slides to the on side (each at least
// 3:1 against the panel and the knob against the off track). Half transparent when disabled.
T.Switch {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth, implicitIndicatorWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight, implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 0
    opacity: MarkLooks.buttonOpacity(enabled)

    indicator: Rectangle {
        objectName: "track"
        implicitWidth: 32
        implicitHeight: 18
        x: control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Colors.accent : Colors.switchTrackOff

        Rectangle {
            objectName: "knob"
            width: parent.height - 4
            height: width
            radius: width / 2
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: control.down ? Qt.darker(Colors.switchKnob, 1.05) : Colors.switchKnob
            Behavior on x {
                NumberAnimation { duration: 120 }
            }
        }

        FocusRing {
            owner: control
            controlRadius: parent.radius
        }
    }
}
