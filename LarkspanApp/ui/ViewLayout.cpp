#include "ui/ViewLayout.h"

#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QtMath>
#include <QSizeF>

namespace ViewLayout {

namespace {

void polishTree(QQuickItem &item)
{
    const QList<QQuickItem *> children = item.childItems();
    for (QQuickItem *child : children)
        polishTree(*child);
    item.ensurePolished();
}

} // namespace

void settle(QQuickItem &root)
{
    QSizeF size(-1, -1);
    for (int round = 0; round < 8; ++round) {
        polishTree(root);
        const QSizeF now(root.implicitWidth(), root.implicitHeight());
        if (now == size)
            break;
        size = now;
    }
}

void settle(QQuickWindow &window)
{
    // The content item itself has no size of its own: its children (a view's root) have.
    if (QQuickItem *content = window.contentItem()) {
        const QList<QQuickItem *> roots = content->childItems();
        for (QQuickItem *root : roots)
            settle(*root);
    }
    // A view sized to its root follows the root only on a timer of its own: too late for a
    // window about to be shown.
    auto *view = qobject_cast<QQuickView *>(&window);
    if (view && view->resizeMode() == QQuickView::SizeViewToRootObject && view->rootObject()) {
        const QSize size(qCeil(view->rootObject()->width()), qCeil(view->rootObject()->height()));
        if (!size.isEmpty() && size != view->size())
            view->resize(size);
    }
}

} // namespace ViewLayout
