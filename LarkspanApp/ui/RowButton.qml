import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Brellow.Ui

// The hoverable full-width row every clickable row is built on: its content laid out left to
// right, padded 8 points inside a rounded hover highlight that is inset 6 points from the
// panel's edges. The whole highlight takes the click (clicked() is the row's action).
T.AbstractButton {
    id: row

    // The least height of the row, in points.
    property real rowHeight: 26
    // The tooltip; empty for none.
    property string help: ""
    // The tooltip within the row's height (see HelpTip).
    property bool helpInside: false
    default property alias content: layout.data

    readonly property real sideInset: 6

    implicitWidth: layout.implicitWidth + leftPadding + rightPadding
    implicitHeight: Math.max(rowHeight, layout.implicitHeight)
    leftInset: sideInset
    rightInset: sideInset
    leftPadding: sideInset + 8
    rightPadding: sideInset + 8
    topPadding: 0
    bottomPadding: 0
    hoverEnabled: true
    // Tab reaches every row; the ring shows which one has the focus, Space presses it.
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button

    background: Rectangle {
        objectName: "highlight"
        radius: 6
        color: Colors[RowKit.fill(row.hovered, row.enabled)]

        FocusRing {
            owner: row
            controlRadius: 6
            anchors.margins: 0
            radius: 6
        }
    }

    contentItem: RowLayout {
        id: layout
        spacing: 0
        opacity: RowKit.pressOpacity(row.down)
    }

    HelpTip {
        objectName: "help"
        text: row.help
        inside: row.helpInside
        visible: RowKit.helps(row.help) && row.hovered
    }
}
