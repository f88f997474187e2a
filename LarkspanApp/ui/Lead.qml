import QtQuick
import Brellow.Ui

// The icon column: its content centred in a column exactly 24 points wide.
Item {
    default property alias content: centre.data

    implicitWidth: 24
    implicitHeight: centre.implicitHeight

    Row {
        id: centre
        anchors.centerIn: parent
    }
}
