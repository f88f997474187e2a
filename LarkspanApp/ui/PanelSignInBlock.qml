import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// The running sign-in, in each of its states: the link waiting in its window, asking for a
// code, the code to check or enter, approved and connecting, or failed.
Item {
    id: block

    required property PanelSignInSection sectionModel

    implicitWidth: 320
    implicitHeight: content.implicitHeight + 20

    ColumnLayout {
        id: content
        x: 14
        y: 10
        width: block.width - 28
        spacing: 8

        Text {
            objectName: "signInTitle"
            Layout.fillWidth: true
            visible: block.sectionModel.signInTitle !== ""
            text: block.sectionModel.signInTitle
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Colors.label
            wrapMode: Text.Wrap
        }

        // "Continue in the window that opened."
        Text {
            objectName: "signInLine"
            Layout.fillWidth: true
            visible: block.sectionModel.lineShown
            text: block.sectionModel.signInLine
            font.pixelSize: 11
            color: Colors.textSecondary
            wrapMode: Text.Wrap
        }

        // "Asking for a code…" and "Approved. Connecting this computer…"
        RowLayout {
            objectName: "signInProgress"
            Layout.fillWidth: true
            visible: block.sectionModel.progressShown
            spacing: 6
            Spinner {
                running: parent.visible
            }
            Text {
                Layout.fillWidth: true
                text: block.sectionModel.signInLine
                font.pixelSize: 12
                color: Colors.textSecondary
                wrapMode: Text.Wrap
            }
        }

        CodeWell {
            objectName: "signInCode"
            Layout.fillWidth: true
            visible: block.sectionModel.codeShown
            code: block.sectionModel.signInCode
            size: 17
            copyable: block.sectionModel.signInCodeCopyable
        }

        RowLayout {
            objectName: "signInWaiting"
            Layout.fillWidth: true
            visible: block.sectionModel.codeShown
            spacing: 6
            Spinner {
                running: parent.visible
            }
            Text {
                Layout.fillWidth: true
                text: block.sectionModel.signInLine
                font.pixelSize: 11
                color: Colors.textSecondary
                maximumLineCount: 1
                elide: Text.ElideMiddle
            }
        }

        Notice {
            objectName: "signInFailure"
            Layout.fillWidth: true
            visible: block.sectionModel.failureShown
            symbol: "exclamationmark.circle"
            color: Colors.danger
            text: block.sectionModel.signInMessage
        }

        Row {
            objectName: "signInButtons"
            spacing: 8
            visible: block.sectionModel.buttonsShown

            SmallButton {
                visible: block.sectionModel.showWindowShown
                text: "Show the Window"
                onClicked: block.sectionModel.showSignInWindow()
            }
            PrimaryButtonStyle {
                visible: block.sectionModel.newCodeShown
                text: "Get a New Code"
                onClicked: block.sectionModel.getNewCode()
            }
            SmallButton {
                visible: block.sectionModel.cancelShown
                text: "Cancel"
                onClicked: block.sectionModel.cancelSignIn()
            }
            SmallButton {
                visible: block.sectionModel.openPageShown
                text: "Open the Page Again"
                onClicked: block.sectionModel.openSignInPageAgain()
            }
        }
    }
}
