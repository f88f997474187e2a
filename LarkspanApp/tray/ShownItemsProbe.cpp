#include "tray/ShownItemsProbe.h"

#include "tray/SignOutAlert.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>

namespace {

QJsonValue rectValue(const QRect &rect)
{
    if (!rect.isValid())
        return QJsonValue::Null;
    return QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()};
}

// The item's rectangle on the screen, cut by every clipping ancestor (a scrolled list's rows
// outside its viewport are not on the screen).
QRect shownRect(QQuickItem *item, QQuickWindow &window)
{
    QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (QQuickItem *parent = item->parentItem(); parent; parent = parent->parentItem()) {
        if (parent->clip())
            scene &= parent->mapRectToScene(QRectF(0, 0, parent->width(), parent->height()));
    }
    scene &= QRectF(0, 0, window.width(), window.height());
    if (scene.isEmpty())
        return {};
    const QPoint topLeft = window.mapToGlobal(scene.topLeft().toPoint());
    return QRect(topLeft, scene.size().toSize());
}

void collectItems(QQuickItem *item, QQuickWindow &window, QJsonArray &items)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    const QString text = item->property("text").toString();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
    const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
    if (!text.isEmpty() || !name.isEmpty()) {
        const QRect rect = shownRect(item, window);
        if (rect.isValid()) {
            items.append(QJsonObject{{QStringLiteral("text"), text},
                                     {QStringLiteral("name"), name},
                                     {QStringLiteral("enabled"), item->isEnabled()},
                                     {QStringLiteral("rect"), rectValue(rect)}});
        }
    }
    for (QQuickItem *child : item->childItems())
        collectItems(child, window, items);
}

QJsonValue alertValue(SignOutAlert *alert)
{
    QQuickView *window = alert ? alert->window() : nullptr;
    if (!window || !window->isVisible() || !alert->isOpen() || !window->rootObject())
        return QJsonValue::Null;
    // The confirming button first, as the alert orders its answers.
    QJsonArray buttons;
    for (const QString &name : {QStringLiteral("confirmButton"), QStringLiteral("cancelButton")}) {
        auto *button = window->rootObject()->findChild<QQuickItem *>(name);
        if (!button || !button->isVisible())
            continue;
        buttons.append(QJsonObject{{QStringLiteral("text"), button->property("text").toString()},
                                   {QStringLiteral("default"), name == u"confirmButton"},
                                   {QStringLiteral("rect"), rectValue(shownRect(button, *window))}});
    }
    return QJsonObject{{QStringLiteral("text"), alert->viewModel().message()},
                       {QStringLiteral("informative"), alert->viewModel().informativeText()},
                       {QStringLiteral("rect"), rectValue(window->geometry())},
                       {QStringLiteral("buttons"), buttons}};
}

} // namespace

ShownItemsProbe::ShownItemsProbe(std::function<QQuickWindow *()> panel, std::function<QRect()> iconGeometry, SignOutAlert *alert,
                                 QObject *parent)
    : QObject(parent)
    , m_panel(std::move(panel))
    , m_iconGeometry(std::move(iconGeometry))
    , m_alert(alert)
{
}

QString ShownItemsProbe::objectPath()
{
    return QStringLiteral("/app/brellow/Brellow/ShownItems");
}

bool ShownItemsProbe::registerOn(QDBusConnection &bus)
{
    return bus.registerObject(objectPath(), this, QDBusConnection::ExportScriptableSlots);
}

QJsonObject ShownItemsProbe::read() const
{
    QJsonObject panel{{QStringLiteral("shown"), false}};
    if (QQuickWindow *window = m_panel ? m_panel() : nullptr) {
        QJsonArray items;
        if (window->isVisible())
            collectItems(window->contentItem(), *window, items);
        panel = QJsonObject{{QStringLiteral("shown"), window->isVisible()},
                            {QStringLiteral("active"), window->isActive()},
                            {QStringLiteral("window"), QString::number(window->winId())},
                            {QStringLiteral("framed"), !(window->flags() & Qt::FramelessWindowHint)},
                            {QStringLiteral("rect"), rectValue(window->geometry())},
                            {QStringLiteral("items"), items}};
    }
    const QWindow *focus = QGuiApplication::focusWindow();
    return QJsonObject{{QStringLiteral("tray"), rectValue(m_iconGeometry ? m_iconGeometry() : QRect())},
                       {QStringLiteral("focus"), focus ? focus->title() : QString()},
                       {QStringLiteral("panel"), panel},
                       {QStringLiteral("alert"), alertValue(m_alert)}};
}

QString ShownItemsProbe::Read() const
{
    return QString::fromUtf8(QJsonDocument(read()).toJson(QJsonDocument::Compact));
}
