import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// A command row with a symbol in the icon column.
RowButton {
    id: iconRow

    required property string symbol
    required property string title

    rowHeight: 26
    Accessible.name: title

    Lead {
        Symbol {
            name: iconRow.symbol
            size: 12
            weight: Font.Medium
        }
    }
    Gap {}
    Text {
        text: iconRow.title
        font.pixelSize: 13
        color: Colors[RowKit.title(iconRow.enabled)]
        elide: Text.ElideRight
        // Its own width while there is room, cut when there is not.
        Layout.fillWidth: true
        // Whole pixels: the layout rounds, and a rounded-down width would cut the text.
        Layout.maximumWidth: Math.ceil(implicitWidth)
    }
    Item {
        Layout.fillWidth: true
    }
}
