#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The one map from the symbol names the views use (the names of the desktop symbol set our
// design speaks of, such as "server.rack") to glyphs of the Material Icons font, which the
// build bundles from Debian's fonts-material-design-icons-iconfont. QML draws a symbol with
// the `Symbol` component; this singleton is `Symbols` there.
class Symbols : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    // The glyph (one character) for a symbol name; empty for a name the map does not know.
    static QString glyphFor(const QString &name);
    // Every name the map knows.
    static QStringList names();
    // Loads the bundled font once; the family name, empty when it could not be loaded.
    static QString loadFont();
    static constexpr auto fontResource = ":/brellow/ui/MaterialIcons-Regular.ttf";

    static Symbols *create(QQmlEngine *, QJSEngine *);
    using QObject::QObject;

    QString fontFamily() const { return loadFont(); }
    Q_INVOKABLE QString glyph(const QString &name) const { return glyphFor(name); }
};
