import QtQuick
import Brellow.Ui

// One symbol of the map in Symbols (C++), drawn from the bundled symbol font. `size` is the
// point size of the text it stands beside; `weight` its font weight.
Text {
    id: symbol

    required property string name
    property real size: 12
    property int weight: Font.Normal

    text: Symbols.glyph(name)
    font.family: Symbols.fontFamily
    font.pixelSize: Math.round(size * 1.2)
    font.weight: weight
    color: Colors.textSecondary
    verticalAlignment: Text.AlignVCenter
    horizontalAlignment: Text.AlignHCenter
    Accessible.ignored: true
}
