import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// A Service of the Network: a click opens it in the browser when it has a web address, else
// copies its address.
RowButton {
    id: serviceRow

    required property string name
    required property string address
    // The address the browser opens; empty when the Service has none.
    property string openUrl: ""
    property bool offline: false
    property bool copied: false

    rowHeight: 26
    help: RowKit.serviceTip(name, openUrl)
    Accessible.name: RowKit.serviceLabel(name, address, openUrl)

    Lead {
        Symbol {
            objectName: "kindSymbol"
            name: RowKit.serviceIcon(serviceRow.openUrl)
            size: 12
        }
    }
    Gap {}
    Text {
        objectName: "name"
        text: serviceRow.name
        font.pixelSize: 13
        color: Colors[RowKit.serviceName(serviceRow.offline)]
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
    Text {
        objectName: "offline"
        visible: serviceRow.offline
        text: "Offline"
        font.pixelSize: 11
        color: Colors.textSecondary
        rightPadding: 8
    }
    Trailing {
        objectName: "trailing"
        copied: serviceRow.copied

        Symbol {
            objectName: "openSymbol"
            visible: serviceRow.openUrl !== ""
            name: "arrow.up.right"
            size: 9
            weight: Font.DemiBold
        }
        Text {
            objectName: "address"
            visible: serviceRow.openUrl === ""
            text: serviceRow.address
            font.pixelSize: 11
            font.family: RowKit.monospaceFamily
            color: Colors.textSecondary
        }
    }
}
