import QtQuick
import Brellow.Ui

// The product mark, filled in one colour (even-odd), in any rectangle.
SpanMarkPainter {
    color: Colors.label
    Accessible.ignored: true
}
