import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// A command row: an optional accent dot when emphasised, the title and an optional shortcut.
RowButton {
    id: menuRow

    required property string title
    property string shortcut: ""
    property bool emphasis: false

    rowHeight: 24
    Accessible.name: title

    StatusDot {
        visible: menuRow.emphasis
        color: Colors.accent
    }
    Item {
        visible: menuRow.emphasis
        implicitWidth: 6
    }
    Text {
        text: menuRow.title
        font.pixelSize: 13
        font.weight: RowKit.menuWeight(menuRow.emphasis)
        color: Colors[RowKit.title(menuRow.enabled)]
        elide: Text.ElideRight
        // Its own width while there is room, cut when there is not.
        Layout.fillWidth: true
        // Whole pixels: the layout rounds, and a rounded-down width would cut the text.
        Layout.maximumWidth: Math.ceil(implicitWidth)
    }
    Item {
        Layout.fillWidth: true
    }
    Text {
        visible: menuRow.shortcut !== ""
        text: menuRow.shortcut
        font.pixelSize: 12
        color: Colors.textTertiary
    }
}
