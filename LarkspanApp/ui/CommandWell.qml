import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// A shell command to run in a terminal: monospaced, selectable, in a rounded well, its last
// argument on a line of its own after a line continuation (RowKit.commandText), with a copy
// button under it that copies the one-line command and shows "Copied" for a moment.
Rectangle {
    id: well

    required property string command
    readonly property bool copied: copier.copied

    implicitWidth: 240
    implicitHeight: line.implicitHeight + 12
    radius: 6
    color: Colors.subtleFill
    border.width: 1
    border.color: Colors.separator

    CodeCopy {
        id: copier
    }

    // The command takes the well's whole width (the path then fits on its own line); the copy
    // button sits under it, at the trailing end.
    ColumnLayout {
        id: line
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 6
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        spacing: 4

        TextEdit {
            objectName: "command"
            Layout.fillWidth: true
            text: RowKit.commandText(well.command)
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.NoWrap
            font.pixelSize: 11
            font.family: RowKit.monospaceFamily
            color: Colors.label
            selectionColor: Colors.accent
            selectedTextColor: Colors.onAccent
            Accessible.role: Accessible.StaticText
            Accessible.name: well.command
        }
        SmallButton {
            objectName: "copyCommand"
            Layout.alignment: Qt.AlignRight
            text: RowKit.copyTitle(copier.copied)
            Accessible.name: "Copy the command"
            onClicked: copier.copy(well.command)
        }
    }
}
