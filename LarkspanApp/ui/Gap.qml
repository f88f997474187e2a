import QtQuick

// The 8-point gap between the icon column and a row's title.
Item {
    implicitWidth: 8
    implicitHeight: 1
}
