import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// The state of the connection in a word and a line, and the switch that connects.
Item {
    id: connectRow

    required property PanelConnectionSection sectionModel

    implicitWidth: 320
    implicitHeight: Math.max(44, line.implicitHeight + 16)

    RowLayout {
        id: line
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 8

        ColumnLayout {
            objectName: "state"
            Layout.fillWidth: true
            spacing: 1
            Accessible.role: Accessible.StaticText
            Accessible.name: connectRow.sectionModel.stateWord + ", " + connectRow.sectionModel.stateExplanation

            RowLayout {
                spacing: 6
                Text {
                    objectName: "stateWord"
                    text: connectRow.sectionModel.stateWord
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Colors.label
                    Accessible.ignored: true
                }
                Spinner {
                    objectName: "stateSpinner"
                    visible: connectRow.sectionModel.stateSpinning
                    running: visible
                    implicitWidth: 12
                    implicitHeight: 12
                    Accessible.ignored: true
                }
            }
            Text {
                objectName: "stateExplanation"
                Layout.fillWidth: true
                text: connectRow.sectionModel.stateExplanation
                font.pixelSize: 11
                color: Colors.textSecondary
                maximumLineCount: 1
                elide: Text.ElideRight
                Accessible.ignored: true
            }
        }
        Item {
            Layout.minimumWidth: 8
            implicitWidth: 8
        }
        RegularSwitch {
            objectName: "connectSwitch"
            checked: connectRow.sectionModel.switchOn
            enabled: connectRow.sectionModel.switchEnabled
            Accessible.name: connectRow.sectionModel.switchAccessibleName
            // The model decides what the switch shows: it follows the tunnel, not the click.
            onToggled: {
                const wanted = checked
                checked = Qt.binding(() => connectRow.sectionModel.switchOn)
                connectRow.sectionModel.setConnected(wanted)
            }
        }
    }
}
