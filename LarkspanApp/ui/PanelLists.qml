import QtQuick
import QtQuick.Layouts
import Brellow.Ui

// The Devices and Services of the Network.
Item {
    id: lists

    required property PanelViewModel panel

    implicitWidth: 320
    implicitHeight: 4
}
