import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// The right-aligned slot of a row that shows "Copied" in place of its content. It keeps the
// width of its content (at least 84 points) either way, so the row never jumps.
Item {
    id: slot

    property bool copied: false
    default property alias content: box.data

    implicitWidth: Math.max(RowKit.trailingWidth, box.implicitWidth)
    // A row that runs out of room cuts its title, never this slot.
    Layout.minimumWidth: implicitWidth
    implicitHeight: Math.max(box.implicitHeight, feedback.implicitHeight)

    Row {
        id: box
        objectName: "content"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        // Hidden by opacity, not by visibility, so that it keeps its width.
        opacity: slot.copied ? 0 : 1
    }

    Text {
        id: feedback
        objectName: "copied"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: slot.copied
        text: "Copied"
        font.pixelSize: 11
        font.weight: RowKit.mediumWeight
        color: Colors.accent
    }
}
