import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// The tray's four images side by side, each over its state's name, then a divider and the label
// the tray shows while two or more Networks are signed in. Always on the translucent ground: the
// strip shows the images as they appear over a panel, whatever the picture's options.
Item {
    id: strip

    required property var states        // raw state names, in order
    required property var captions      // one per state
    required property string networkTitle
    required property string networksCaption

    implicitWidth: row.implicitWidth + 2 * 18
    implicitHeight: row.implicitHeight + 2 * 10

    Rectangle {
        anchors.fill: parent
        color: Colors.translucentSurface
    }
    Rectangle {
        anchors.fill: parent
        color: Colors.glassWash
    }

    RowLayout {
        id: row
        x: 18
        y: 10
        spacing: 22

        Repeater {
            model: strip.states.length

            ColumnLayout {
                required property int index
                objectName: "column-" + strip.states[index]
                Layout.alignment: Qt.AlignVCenter
                spacing: 6

                TrayImage {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    trayState: strip.states[parent.index]
                    color: Colors.label
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: strip.captions[parent.index]
                    font.pixelSize: 10
                    color: Colors.textSecondary
                }
            }
        }

        Rectangle {
            objectName: "divider"
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: 1
            Layout.preferredHeight: 28
            color: Colors.separator
        }

        ColumnLayout {
            objectName: "networks"
            Layout.alignment: Qt.AlignVCenter
            spacing: 6

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 4

                TrayImage {
                    Layout.alignment: Qt.AlignVCenter
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    trayState: "connected"
                    color: Colors.label
                }
                Text {
                    Layout.alignment: Qt.AlignVCenter
                    text: strip.networkTitle
                    font.pixelSize: 13
                    color: Colors.label
                }
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: strip.networksCaption
                font.pixelSize: 10
                color: Colors.textSecondary
            }
        }
    }
}
