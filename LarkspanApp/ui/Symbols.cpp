#include "ui/Symbols.h"

#include <QFontDatabase>
#include <QJSEngine>
#include <QLoggingCategory>
#include <array>

namespace {

struct Entry
{
    const char *name;
    char16_t codepoint; // in the Material Icons font
};

// Symbol name -> Material Icons glyph (its icon name in the comment).
constexpr std::array symbolMap{
    Entry{"laptopcomputer", 0xe31e},                         // laptop
    Entry{"iphone", 0xe325},                                 // phone_iphone
    Entry{"ipad", 0xe331},                                   // tablet_mac
    Entry{"smartphone", 0xe32c},                             // smartphone
    Entry{"pc", 0xe30c},                                     // desktop_windows
    Entry{"server.rack", 0xe875},                            // dns
    Entry{"desktopcomputer", 0xe30b},                        // desktop_mac
    Entry{"globe", 0xe80b},                                  // public
    Entry{"point.3.connected.trianglepath.dotted", 0xe9f4},  // hub
    Entry{"arrow.up.right", 0xf1e1},                         // north_east
    Entry{"chevron.down", 0xe5cf},                           // expand_more
    Entry{"chevron.right", 0xe5cc},                          // chevron_right
    Entry{"plus", 0xe145},                                   // add
    Entry{"rectangle.portrait.and.arrow.right", 0xe9ba},     // logout
    Entry{"exclamationmark.circle", 0xe001},                 // error_outline
    Entry{"exclamationmark.triangle", 0xf083},               // warning_amber
    Entry{"checkmark", 0xe5ca},                              // check
    Entry{"doc.on.doc", 0xe14d},                             // content_copy
};

} // namespace

QString Symbols::glyphFor(const QString &name)
{
    for (const Entry &entry : symbolMap) {
        if (name == QLatin1String(entry.name))
            return QString(QChar(entry.codepoint));
    }
    return {};
}

QStringList Symbols::names()
{
    QStringList all;
    for (const Entry &entry : symbolMap)
        all << QString::fromLatin1(entry.name);
    return all;
}

QString Symbols::loadFont()
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(fontResource));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (families.isEmpty())
            qWarning("Symbols: the bundled symbol font could not be loaded");
        return families.value(0);
    }();
    return family;
}

Symbols *Symbols::create(QQmlEngine *, QJSEngine *)
{
    static Symbols *shared = new Symbols;
    QJSEngine::setObjectOwnership(shared, QJSEngine::CppOwnership);
    return shared;
}
