#pragma once

// Reading a loaded Qt Quick view the way a user and a screen reader meet it: the items by
// object name, whether they are shown, their texts and their accessible names.

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

namespace ViewProbe {

inline QQuickItem *item(QQuickItem *root, const QString &objectName)
{
    if (!root)
        return nullptr;
    if (root->objectName() == objectName)
        return root;
    return root->findChild<QQuickItem *>(objectName);
}

// Shown: visible itself and inside every visible ancestor (QQuickItem::isVisible says that).
inline bool shown(QQuickItem *item)
{
    return item && item->isVisible() && item->opacity() > 0;
}

inline QString text(QQuickItem *item)
{
    return item ? item->property("text").toString() : QString();
}

// The name the accessibility tree gives the item.
inline QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *interface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return interface ? interface->text(QAccessible::Name) : QString();
}

// Every text shown in the tree under `root`.
inline QStringList shownTexts(QQuickItem *root)
{
    QStringList texts;
    if (!shown(root))
        return texts;
    const QVariant value = root->property("text");
    if (value.isValid() && !value.toString().isEmpty())
        texts << value.toString();
    for (QQuickItem *child : root->childItems())
        texts << shownTexts(child);
    return texts;
}

// The warnings among lines recorded by LogCapture ("category|type|text"), but for the offscreen
// platform's notes that it has no window manager to pass hints to.
inline QStringList warnings(const QStringList &lines)
{
    QStringList found;
    for (const QString &line : lines) {
        const int type = line.section(QLatin1Char('|'), 1, 1).toInt();
        if (line.contains(QStringLiteral("This plugin does not support")))
            continue;
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
            found << line;
    }
    return found;
}

// The centre of `item` in its window's coordinates, for a click.
inline QPoint centre(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace ViewProbe
