import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// A section's title on the left and an optional detail on the right, on one baseline.
Item {
    id: header

    required property string title
    property string detail: ""

    implicitWidth: line.implicitWidth + 28
    implicitHeight: line.implicitHeight + 8 + 2
    Accessible.role: Accessible.Heading
    Accessible.name: title

    RowLayout {
        id: line
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 8
        anchors.bottomMargin: 2
        spacing: 0

        Text {
            Layout.alignment: Qt.AlignBaseline
            text: header.title
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Colors.textSecondary
            Accessible.ignored: true
        }
        Item {
            Layout.fillWidth: true
        }
        Text {
            Layout.alignment: Qt.AlignBaseline
            visible: header.detail !== ""
            text: header.detail
            font.pixelSize: 11
            color: Colors.textTertiary
        }
    }
}
