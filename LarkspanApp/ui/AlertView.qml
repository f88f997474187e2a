import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// A confirmation in the application's own look: the brand tile, the question in bold, what it
// means, and the buttons "Cancel" and the confirming one (the default), on the panel's ground
// with its rounded corners. Return confirms, Escape cancels.
Item {
    id: alert

    required property AlertViewModel viewModel

    implicitWidth: 300
    implicitHeight: column.implicitHeight + 2 * 16
    focus: true

    Keys.onReturnPressed: alert.viewModel.answer(true)
    Keys.onEnterPressed: alert.viewModel.answer(true)
    Keys.onEscapePressed: alert.viewModel.answer(false)

    PanelBackground {
        anchors.fill: parent
        radius: 12
        border.width: 1
        border.color: Colors.separator
    }

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: alert.width - 32
        spacing: 0

        BrandTile {
            size: 32
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
        }
        Item {
            implicitHeight: 12
        }
        Text {
            objectName: "alertMessage"
            Layout.fillWidth: true
            text: alert.viewModel.message
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Colors.label
            wrapMode: Text.Wrap
        }
        Item {
            implicitHeight: 6
        }
        Text {
            objectName: "alertInformative"
            Layout.fillWidth: true
            text: alert.viewModel.informativeText
            font.pixelSize: 11
            lineHeight: 1.15
            color: Colors.textSecondary
            wrapMode: Text.Wrap
        }
        Item {
            implicitHeight: 16
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Item {
                Layout.fillWidth: true
            }
            RegularButton {
                objectName: "cancelButton"
                text: alert.viewModel.cancelTitle
                Layout.preferredHeight: 28
                onClicked: alert.viewModel.answer(false)
            }
            PrimaryButtonStyle {
                objectName: "confirmButton"
                text: alert.viewModel.confirmTitle
                Layout.preferredHeight: 28
                onClicked: alert.viewModel.answer(true)
            }
        }
    }
}
