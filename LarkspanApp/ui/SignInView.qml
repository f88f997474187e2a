import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brellow.Ui

// The sign-in window's content: the header and the body of the current sign-in state.
// SignInViewModel decides every text and button; this file only lays them out.
Rectangle {
    id: view

    required property QtObject viewModel

    width: 340
    implicitWidth: 340
    // The header as far from the top edge as the last button is from the bottom one.
    implicitHeight: content.implicitHeight + 16 + 18
    color: Colors.surface

    PanelBackground {
        anchors.fill: parent
    }

    ColumnLayout {
        id: content
        x: 18
        y: 16
        width: view.width - 36
        spacing: 14

        RowLayout {
            objectName: "header"
            Layout.fillWidth: true
            spacing: 10

            BrandTile {
                objectName: "brandTile"
                size: 28
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Label {
                    objectName: "title"
                    Layout.fillWidth: true
                    text: view.viewModel.title
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Colors.label
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "subtitle"
                    Layout.fillWidth: true
                    text: view.viewModel.subtitle
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Colors.textSecondary
                    elide: Text.ElideRight
                }
            }
        }

        // "Asking for a code…" and "Approved. Connecting…"
        RowLayout {
            objectName: "progress"
            visible: view.viewModel.body === "progress"
            Layout.fillWidth: true
            spacing: 6
            Spinner {
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                running: parent.visible
            }
            Label {
                Layout.fillWidth: true
                text: view.viewModel.text
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Colors.textSecondary
                wrapMode: Text.Wrap
            }
        }

        Label {
            objectName: "sentence"
            visible: view.viewModel.body === "code" || view.viewModel.body === "confirmation"
            Layout.fillWidth: true
            text: view.viewModel.text
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Colors.textSecondary
            wrapMode: Text.Wrap
        }

        CodeWell {
            objectName: "codeWell"
            visible: view.viewModel.body === "code"
            Layout.fillWidth: true
            code: view.viewModel.code
            size: 24
            copyable: view.viewModel.codeCopyable
        }

        RowLayout {
            objectName: "waiting"
            visible: view.viewModel.body === "code"
            Layout.fillWidth: true
            spacing: 6
            Spinner {
                Layout.preferredWidth: 16
                Layout.preferredHeight: 16
                running: parent.visible
            }
            Label {
                Layout.fillWidth: true
                text: view.viewModel.waitingLine
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Colors.textSecondary
                elide: Text.ElideMiddle
            }
        }

        // For a phone: the page with the code as a QR code (in the label colour on the surface,
        // quiet zone included), and how long the code lasts; both centred.
        QrCodeImage {
            objectName: "qrCode"
            visible: view.viewModel.body === "code" && view.viewModel.pageLink !== ""
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 152
            Layout.preferredHeight: 152
            text: view.viewModel.pageLink
            color: Colors.label
            background: Colors.surface
            Accessible.role: Accessible.Graphic
            Accessible.name: "QR code of the sign-in page"
        }
        Label {
            objectName: "expiry"
            visible: view.viewModel.body === "code" && text !== ""
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: -10
            text: view.viewModel.expiryText
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Colors.textSecondary
        }

        RowLayout {
            objectName: "failure"
            visible: view.viewModel.body === "failure"
            Layout.fillWidth: true
            spacing: 6
            Symbol {
                Layout.alignment: Qt.AlignTop
                name: "exclamationmark.circle"
                color: Colors.danger
            }
            Label {
                objectName: "message"
                Layout.fillWidth: true
                text: view.viewModel.text
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Colors.label
                wrapMode: Text.Wrap
            }
        }

        RowLayout {
            objectName: "buttons"
            Layout.fillWidth: true
            spacing: 8
            Item { Layout.fillWidth: true }
            RegularButton {
                objectName: "cancelButton"
                text: "Cancel"
                onClicked: view.viewModel.cancel()
            }
            RegularButton {
                objectName: "actionButton"
                visible: view.viewModel.actionTitle.length > 0 && !view.viewModel.actionPrimary
                text: view.viewModel.actionTitle
                onClicked: view.viewModel.triggerAction()
            }
            PrimaryButtonStyle {
                objectName: "primaryButton"
                large: true
                visible: view.viewModel.actionTitle.length > 0 && view.viewModel.actionPrimary
                text: view.viewModel.actionTitle
                onClicked: view.viewModel.triggerAction()
            }
        }
    }
}
