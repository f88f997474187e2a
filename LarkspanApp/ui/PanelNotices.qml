import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// The error of the last operation, then what holds the tunnel engine back, if anything.
ColumnLayout {
    id: notices

    required property PanelConnectionSection sectionModel

    spacing: 0

    Notice {
        objectName: "errorNotice"
        Layout.fillWidth: true
        visible: notices.sectionModel.errorNotice !== ""
        inset: true
        symbol: "exclamationmark.circle"
        color: Colors.danger
        text: notices.sectionModel.errorNotice
    }
    Notice {
        objectName: "extensionNotice"
        Layout.fillWidth: true
        visible: notices.sectionModel.extensionNotice !== ""
        inset: true
        symbol: notices.sectionModel.extensionSymbol
        color: Colors[notices.sectionModel.extensionColor]
        text: notices.sectionModel.extensionNotice
        buttonTitle: notices.sectionModel.extensionButton
        onButtonClicked: notices.sectionModel.grantEnginePrivilege()
    }
}
