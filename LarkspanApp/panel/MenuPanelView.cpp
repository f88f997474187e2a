/*
 * Builds the panel's QQuickView and hands it over only once its QML has loaded with a root object;
 * otherwise it logs the errors and returns null.
 */
#include "panel/MenuPanelView.h"

#include "panel/PanelViewModel.h"
#include "ui/UiModule.h"
#include "ui/ViewSources.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <memory>

namespace MenuPanelView {

QQuickView *create(QQmlEngine &engine, PanelViewModel &panel)
{
    registerUiModule(engine);
    auto view = std::make_unique<QQuickView>(&engine, nullptr);
    view->setTitle(QStringLiteral("Brellow"));
    view->setColor(Qt::transparent);
    view->setResizeMode(QQuickView::SizeViewToRootObject);
    // Must come before setSource, which creates the root object with these properties.
    view->setInitialProperties({{QStringLiteral("panel"), QVariant::fromValue<QObject *>(&panel)}});
    view->setSource(ViewSources::url(QStringLiteral("MenuPanel")));
    if (view->status() != QQuickView::Ready || !view->rootObject()) {
        for (const QQmlError &error : view->errors())
            qWarning("The menu panel could not be created: %s", qPrintable(error.toString()));
        // The unique_ptr deletes the failed view here; on success release() passes ownership to
        // the caller.
        return nullptr;
    }
    return view.release();
}

} // namespace MenuPanelView
