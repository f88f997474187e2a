#pragma once

class QQuickItem;
class QQuickWindow;

// Qt Quick's layouts compute their sizes only when polished, and a window polishes its items
// only as it draws a frame: a window shown at once would first appear at the size of its
// unsettled content (a panel cut short) and then jump. These lay the content out beforehand.
namespace ViewLayout {

// Polishes `root` and every item under it, innermost first, until the root's implicit size
// holds (a few rounds at most: wrapped text grows once its width is known).
void settle(QQuickItem &root);

// The same for a window's content; a view sized to its root object takes the root's size now.
void settle(QQuickWindow &window);

} // namespace ViewLayout
