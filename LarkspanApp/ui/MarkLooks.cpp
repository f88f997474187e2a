#include "ui/MarkLooks.h"

#include <QJSEngine>

MarkLooks *MarkLooks::create(QQmlEngine *, QJSEngine *)
{
    static MarkLooks *shared = new MarkLooks;
    QJSEngine::setObjectOwnership(shared, QJSEngine::CppOwnership);
    return shared;
}
