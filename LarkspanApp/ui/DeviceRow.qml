import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// A Device of the Network: its system's symbol, its name, how it is reached and its address,
// which a click copies ("Copied" shows in the address's place).
RowButton {
    id: deviceRow

    required property string name
    required property string address
    property string os: ""
    property bool online: false
    // "direct", "relayed", or empty when the engine did not say.
    property string connection: ""
    property bool copied: false

    rowHeight: 26
    help: RowKit.deviceTip(name)
    Accessible.name: RowKit.deviceLabel(name, online, connection, address)

    Lead {
        Symbol {
            objectName: "osSymbol"
            name: RowKit.os(deviceRow.os)
            size: 12
        }
    }
    Gap {}
    Text {
        objectName: "name"
        text: deviceRow.name
        font.pixelSize: 13
        color: Colors[RowKit.deviceName(deviceRow.online)]
        elide: Text.ElideMiddle
        // Its own width while there is room, cut when there is not.
        Layout.fillWidth: true
        // Whole pixels: the layout rounds, and a rounded-down width would cut the text.
        Layout.maximumWidth: Math.ceil(implicitWidth)
    }
    Item {
        Layout.fillWidth: true
        Layout.minimumWidth: 8
    }
    Row {
        spacing: 4
        rightPadding: 8
        Layout.minimumWidth: implicitWidth

        StatusDot {
            objectName: "statusDot"
            anchors.verticalCenter: parent.verticalCenter
            color: Colors[RowKit.dotColor(deviceRow.online, deviceRow.connection)]
            hollow: !deviceRow.online
        }
        Text {
            objectName: "statusWord"
            anchors.verticalCenter: parent.verticalCenter
            text: RowKit.word(deviceRow.online, deviceRow.connection)
            font.pixelSize: 11
            color: Colors[RowKit.deviceStatus(deviceRow.online, deviceRow.connection)]
        }
    }
    Trailing {
        objectName: "trailing"
        copied: deviceRow.copied

        Text {
            objectName: "address"
            text: deviceRow.address
            font.pixelSize: 11
            font.family: RowKit.monospaceFamily
            color: Colors.textSecondary
        }
    }
}
