import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// A symbol and a wrapping sentence, with an optional command well and an optional small button
// under it (buttonClicked() is its action). Inset, the symbol lines up with the rows' icons.
Item {
    id: notice

    required property string symbol
    required property color color
    required property string text
    // A command to run in a terminal, shown in a well under the sentence; empty for none.
    property string command: ""
    // The button's title; empty for no button.
    property string buttonTitle: ""
    property bool inset: false

    signal buttonClicked()

    implicitWidth: line.implicitWidth + 2 * line.anchors.leftMargin
    implicitHeight: line.implicitHeight + 12

    RowLayout {
        id: line
        anchors.fill: parent
        anchors.leftMargin: notice.inset ? 14 : 0
        anchors.rightMargin: notice.inset ? 14 : 0
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        spacing: 0

        Lead {
            visible: notice.inset
            Layout.alignment: Qt.AlignTop
            Symbol {
                name: notice.symbol
                size: 12
                weight: Font.Medium
                color: notice.color
            }
        }
        Gap {
            visible: notice.inset
        }
        Symbol {
            visible: !notice.inset
            Layout.alignment: Qt.AlignTop
            name: notice.symbol
            size: 12
            weight: Font.Medium
            color: notice.color
        }
        Item {
            visible: !notice.inset
            implicitWidth: 6
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: 6

            Text {
                Layout.fillWidth: true
                text: notice.text
                font.pixelSize: 11
                color: Colors.label
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: notice.text
            }
            Loader {
                Layout.fillWidth: true
                active: notice.command !== ""
                visible: active
                sourceComponent: CommandWell {
                    command: notice.command
                }
            }
            Loader {
                active: notice.buttonTitle !== ""
                visible: active
                sourceComponent: SmallButton {
                    text: notice.buttonTitle
                    onClicked: notice.buttonClicked()
                }
            }
        }
    }
}
