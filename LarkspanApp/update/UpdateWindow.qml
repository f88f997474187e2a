import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The update framework's window. Its presenter (UpdateWindow in C++) decides every text but the
// button labels and receives the user's answer; closing the window is an answer too.
Window {
    id: window

    required property QtObject model

    title: "Software Update"
    width: 520
    height: content.implicitHeight + 2 * content.anchors.margins
    minimumWidth: 420
    minimumHeight: height
    color: systemPalette.window

    onClosing: function(close) {
        close.accepted = false
        window.model.closeRequested()
    }

    SystemPalette {
        id: systemPalette
        colorGroup: SystemPalette.Active
    }

    Shortcut {
        sequence: StandardKey.Cancel
        onActivated: window.model.closeRequested()
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        Label {
            objectName: "headline"
            Layout.fillWidth: true
            text: window.model.headline
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.bold: true
            font.pointSize: 13
        }

        Label {
            objectName: "message"
            Layout.fillWidth: true
            visible: text.length > 0
            text: window.model.message
            // Feed texts reach this label: never let them be read as markup (or fetch images).
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }

        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: window.model.checking
            running: visible
        }

        Label {
            objectName: "published"
            Layout.fillWidth: true
            visible: window.model.offering && text.length > 0
            text: window.model.published
            textFormat: Text.PlainText
            opacity: 0.7
        }

        Flickable {
            id: notesView
            Layout.fillWidth: true
            Layout.preferredHeight: 200
            visible: window.model.offering
            clip: true
            contentWidth: width
            contentHeight: notes.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            TextEdit {
                id: notes
                objectName: "notes"
                width: notesView.width
                readOnly: true
                selectByMouse: true
                text: window.model.notes
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                color: systemPalette.text
            }
        }

        Label {
            objectName: "notice"
            Layout.fillWidth: true
            visible: text.length > 0
            text: window.model.notice
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "#c62828"
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Button {
                objectName: "skipButton"
                visible: window.model.offering
                text: "Skip This Version"
                onClicked: window.model.skip()
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "remindLaterButton"
                visible: window.model.offering
                text: "Remind Me Later"
                onClicked: window.model.remindLater()
            }
            Button {
                objectName: "installButton"
                visible: window.model.offering
                highlighted: true
                text: "Install"
                onClicked: window.model.install()
            }
            Button {
                objectName: "cancelButton"
                visible: window.model.checking
                text: "Cancel"
                onClicked: window.model.acknowledge()
            }
            Button {
                objectName: "okButton"
                visible: window.model.finished
                highlighted: true
                text: "OK"
                onClicked: window.model.acknowledge()
            }
        }
    }
}
