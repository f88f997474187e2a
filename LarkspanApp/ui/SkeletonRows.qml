import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// The placeholder shown while connecting or switching: three rows of bars that pulse between
// full and half opacity, still when the desktop asks for reduced motion.
Column {
    id: skeleton

    // The pulse's level; the block's opacity follows it unless motion is reduced.
    property real pulse: 1

    topPadding: 6
    spacing: 0
    opacity: Appearance.reduceMotion ? 1 : pulse
    Accessible.role: Accessible.StaticText
    Accessible.name: "Connecting"

    SequentialAnimation {
        objectName: "pulse"
        // Not in a hidden window (its items stay visible there): nobody would see it pulse.
        running: !Appearance.reduceMotion && skeleton.visible && skeleton.Window.window !== null && skeleton.Window.window.visible
        loops: Animation.Infinite

        NumberAnimation {
            target: skeleton
            property: "pulse"
            from: 1
            to: 0.5
            duration: 800
            easing.type: Easing.InOutQuad
        }
        NumberAnimation {
            target: skeleton
            property: "pulse"
            from: 0.5
            to: 1
            duration: 800
            easing.type: Easing.InOutQuad
        }
    }

    Repeater {
        model: 3

        Item {
            id: bar
            required property int index

            width: skeleton.width
            implicitWidth: line.implicitWidth + 28
            implicitHeight: 26

            RowLayout {
                id: line
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                spacing: 0

                Lead {
                    Rectangle {
                        width: 12
                        height: 12
                        radius: 3
                        color: Colors.subtleFill
                    }
                }
                Gap {}
                Rectangle {
                    objectName: "bar" + bar.index
                    implicitWidth: RowKit.barWidth(bar.index)
                    implicitHeight: 8
                    radius: 3
                    color: Colors.subtleFill
                }
                Item {
                    Layout.fillWidth: true
                }
                Rectangle {
                    implicitWidth: 84
                    implicitHeight: 8
                    radius: 3
                    color: Colors.subtleFill
                }
            }
        }
    }
}
