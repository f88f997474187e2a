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
        maximumLineCount: 1
        elide: Text.ElideRight
        Layout.fillWidth: true
        Layout.maximumWidth: implicitWidth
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
