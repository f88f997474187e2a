import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// The user code box: the code in large monospaced letters the user can select, and a copy
// button that shows "Copied" for a moment.
Rectangle {
    id: well

    required property string code
    property real size: 22
    property bool copyable: true
    readonly property bool copied: copier.copied

    implicitWidth: line.implicitWidth + 20
    implicitHeight: line.implicitHeight + 14
    radius: 8
    color: Colors.subtleFill

    CodeCopy {
        id: copier
    }

    RowLayout {
        id: line
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 7
        anchors.bottomMargin: 7

        TextEdit {
            objectName: "code"
            text: well.code
            readOnly: true
            selectByMouse: true
            font.pixelSize: well.size
            font.weight: Font.Medium
            font.family: RowKit.monospaceFamily
            font.letterSpacing: 0.08 * well.size
            color: Colors.label
            selectionColor: Colors.accent
            selectedTextColor: Colors.onAccent
            Accessible.role: Accessible.StaticText
            Accessible.name: RowKit.codeLabel(well.code)
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }
        SmallButton {
            objectName: "copyButton"
            visible: well.copyable
            text: RowKit.copyTitle(copier.copied)
            Accessible.name: "Copy the code"
            onClicked: copier.copy(well.code)
        }
    }
}
