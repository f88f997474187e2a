import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// The error of the last operation, then what holds the tunnel engine back, if anything.
ColumnLayout {
    id: notices

    required property PanelViewModel panel

    spacing: 0

    Notice {
        objectName: "errorNotice"
        Layout.fillWidth: true
        visible: notices.panel.errorNotice !== ""
        inset: true
        symbol: "exclamationmark.circle"
        color: Colors.danger
        text: notices.panel.errorNotice
    }
    Notice {
        objectName: "extensionNotice"
        Layout.fillWidth: true
        visible: notices.panel.extensionNotice !== ""
        inset: true
        symbol: notices.panel.extensionSymbol
        color: Colors[notices.panel.extensionColor]
        text: notices.panel.extensionNotice
        buttonTitle: notices.panel.extensionButton
        onButtonClicked: notices.panel.grantEnginePrivilege()
    }
}
