import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// Without any Account: the error of the last attempt, if any, and the invitation to sign in.
ColumnLayout {
    id: prompt

    required property PanelSignInSection sectionModel

    spacing: 0

    Notice {
        objectName: "promptError"
        Layout.fillWidth: true
        visible: prompt.sectionModel.promptNotice !== ""
        inset: true
        symbol: "exclamationmark.circle"
        color: Colors.danger
        text: prompt.sectionModel.promptNotice
    }

    Item {
        Layout.fillWidth: true
        implicitHeight: content.implicitHeight + 24

        ColumnLayout {
            id: content
            x: 14
            y: 12
            width: parent.width - 28
            spacing: 10

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    objectName: "promptTitle"
                    Layout.fillWidth: true
                    text: prompt.sectionModel.promptTitle
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Colors.label
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "promptText"
                    Layout.fillWidth: true
                    text: prompt.sectionModel.promptText
                    font.pixelSize: 11
                    color: Colors.textSecondary
                    wrapMode: Text.Wrap
                }
            }
            PrimaryButtonStyle {
                id: signInButton
                objectName: "signInButton"
                Layout.fillWidth: true
                large: true
                text: "Sign In…"
                enabled: prompt.sectionModel.promptEnabled
                onClicked: prompt.sectionModel.signIn()
            }
        }
    }

    // Return signs in: the prompt's button is the panel's default action.
    Shortcut {
        sequences: ["Return", "Enter"]
        context: Qt.WindowShortcut
        enabled: prompt.visible && signInButton.enabled
        onActivated: prompt.sectionModel.signIn()
    }
}
