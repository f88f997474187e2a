import QtQuick
import Brellow.Ui

// The ring around the control that has the keyboard focus (after Tab): 2 points of the accent
// colour just outside the control's shape, so that keyboard users see where they are.
Rectangle {
    id: ring

    // The control whose focus it shows.
    required property Item owner
    // The control's corner radius; the ring follows it outside.
    property real controlRadius: 6

    anchors.fill: parent
    anchors.margins: -2
    radius: controlRadius + 2
    color: "transparent"
    border.width: 2
    border.color: Colors.accent
    visible: owner.visualFocus === true
    Accessible.ignored: true
}
