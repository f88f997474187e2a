import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brellow.Ui

// The settings window's content: a grouped form of three sections. SettingsViewModel decides
// every value, line and enabled state; this file only lays them out.
Rectangle {
    id: view

    required property QtObject viewModel

    width: 460
    implicitWidth: 460
    implicitHeight: form.implicitHeight + 2 * 20
    color: Colors.surface

    component SecondLine: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: Colors.textSecondary
    }

    component Section: Rectangle {
        default property alias rows: rows.data
        Layout.fillWidth: true
        implicitHeight: rows.implicitHeight + 2 * 10
        radius: 8
        color: Colors.subtleFill
        border.color: Colors.separator
        ColumnLayout {
            id: rows
            x: 12
            y: 10
            width: parent.width - 24
            spacing: 10
        }
    }

    component TextLink: Label {
        id: link
        signal activated()
        textFormat: Text.PlainText
        color: Colors.accent
        font.pixelSize: 13
        Accessible.role: Accessible.Link
        Accessible.name: text
        Accessible.onPressAction: link.activated()
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: link.activated()
        }
    }

    ColumnLayout {
        id: form
        x: 20
        y: 20
        width: view.width - 40
        spacing: 16

        Section {
            RowLayout {
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        text: "Allow incoming connections"
                        font.pixelSize: 13
                        color: Colors.label
                        enabled: view.viewModel.incomingEnabled
                    }
                    SecondLine {
                        objectName: "incomingLine"
                        text: view.viewModel.incomingLine
                    }
                }
                RegularSwitch {
                    objectName: "incomingSwitch"
                    Accessible.name: "Allow incoming connections"
                    enabled: view.viewModel.incomingEnabled
                    checked: view.viewModel.incomingOn
                    onToggled: {
                        view.viewModel.setIncoming(checked)
                        // The switch shows the engine's setting, never the click.
                        checked = Qt.binding(function() { return view.viewModel.incomingOn })
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: "Open Brellow at login"
                    font.pixelSize: 13
                        color: Colors.label
                }
                RegularSwitch {
                    objectName: "loginSwitch"
                    Accessible.name: "Open Brellow at login"
                    checked: view.viewModel.atLogin
                    onToggled: {
                        view.viewModel.setAtLogin(checked)
                        checked = Qt.binding(function() { return view.viewModel.atLogin })
                    }
                }
            }
            Loader {
                objectName: "usageRow"
                Layout.fillWidth: true
                active: view.viewModel.showsUsage
                visible: active
                sourceComponent: RowLayout {
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            text: "Share anonymous usage statistics"
                            font.pixelSize: 13
                        color: Colors.label
                        }
                        SecondLine {
                            text: view.viewModel.usageLine
                        }
                    }
                    RegularSwitch {
                        objectName: "usageSwitch"
                        Accessible.name: "Share anonymous usage statistics"
                        checked: view.viewModel.share
                        onToggled: {
                            view.viewModel.setShare(checked)
                            checked = Qt.binding(function() { return view.viewModel.share })
                        }
                    }
                }
            }
        }

        Section {
            RowLayout {
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "versionTitle"
                        text: view.viewModel.versionTitle
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Colors.label
                    }
                    SecondLine {
                        text: "Updates are checked every 6 hours."
                    }
                }
                RegularButton {
                    objectName: "checkButton"
                    text: "Check for Updates\u2026"
                    enabled: view.viewModel.canCheck
                    onClicked: view.viewModel.checkForUpdates()
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            TextLink {
                objectName: "privacyLink"
                text: "Privacy"
                onActivated: view.viewModel.openPrivacy()
            }
            TextLink {
                objectName: "termsLink"
                text: "Terms"
                onActivated: view.viewModel.openTerms()
            }
            TextLink {
                objectName: "emailLink"
                text: "Email"
                onActivated: view.viewModel.openEmail()
            }
            Item { Layout.fillWidth: true }
            TextLink {
                objectName: "licencesLink"
                text: "Open-Source Licences"
                onActivated: view.viewModel.openLicences()
            }
        }
    }
}
