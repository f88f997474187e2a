#pragma once

#include <QString>
#include <QUrl>

// Where the QML components of the views are served from: the module Brellow.Ui, compiled into
// the application.
namespace ViewSources {

// The component `name` ("SignInView", "SettingsView", ...).
inline QUrl url(const QString &name)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Brellow/Ui/") + name + QStringLiteral(".qml"));
}

} // namespace ViewSources
