import QtQuick
import QtQuick.Templates as T
import Brellow.Ui

// A row's tooltip in the panel's look: an 11-point label on the surface with a hairline border
// and rounded corners (not the style's stock box). By default it sits under the pointer's row;
// `inside` keeps it within the row's own height at its trailing end, so that it covers nothing
// beneath (the header's, over the open Account list).
T.ToolTip {
    id: tip

    property bool inside: false

    x: inside ? parent.width - width - 12 : 14
    y: inside ? (parent.height - height) / 2 : parent.height + 2
    delay: 600
    margins: 4
    padding: 0
    topPadding: 3
    bottomPadding: 3
    leftPadding: 7
    rightPadding: 7
    closePolicy: T.Popup.NoAutoClose

    contentItem: Text {
        text: tip.text
        font.pixelSize: 11
        color: Colors.label
        wrapMode: Text.Wrap
    }

    background: Rectangle {
        radius: 5
        color: Colors.surface
        border.width: 1
        border.color: Colors.separator
    }
}
