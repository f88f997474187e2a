import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// A title over an optional subtitle, read by accessibility as one element. The subtitle wraps
// to two lines when `wraps` (cut at the end of the second), else stays on one line cut in the
// middle.
ColumnLayout {
    id: lines

    required property string title
    property string subtitle: ""
    property int weight: Font.Normal
    property bool wraps: false

    spacing: 1
    Accessible.role: Accessible.StaticText
    Accessible.name: RowKit.twoLinesLabel(title, subtitle)

    Text {
        objectName: "title"
        Layout.fillWidth: true
        text: lines.title
        font.pixelSize: 13
        font.weight: lines.weight
        color: Colors.label
        maximumLineCount: 1
        elide: Text.ElideRight
        Accessible.ignored: true
    }

    Text {
        objectName: "subtitle"
        Layout.fillWidth: true
        visible: RowKit.subtitleShown(lines.subtitle)
        text: lines.subtitle
        font.pixelSize: 11
        color: Colors.textSecondary
        wrapMode: lines.wraps ? Text.Wrap : Text.NoWrap
        maximumLineCount: lines.wraps ? 2 : 1
        elide: lines.wraps ? Text.ElideRight : Text.ElideMiddle
        Accessible.ignored: true
    }
}
