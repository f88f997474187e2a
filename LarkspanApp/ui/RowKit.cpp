#include "ui/RowKit.h"

#include "ui/InterfaceFont.h"

#include <QFont>
#include <QFontDatabase>
#include <QJSEngine>

QString RowKit::rowFill(bool hovered, bool enabled)
{
    return hovered && enabled ? QStringLiteral("hoverFill") : QStringLiteral("clear");
}

qreal RowKit::labelOpacity(bool pressed)
{
    return pressed ? 0.7 : 1.0;
}

bool RowKit::hasHelp(const QString &help)
{
    return !help.isEmpty();
}

QString RowKit::titleColor(bool enabled)
{
    return enabled ? QStringLiteral("label") : QStringLiteral("textTertiary");
}

int RowKit::menuTitleWeight(bool emphasis)
{
    return emphasis ? InterfaceFont::medium() : QFont::Normal;
}

QString RowKit::commandDisplayText(const QString &command)
{
    const qsizetype last = command.lastIndexOf(QLatin1Char(' '));
    if (last <= 0)
        return command;
    return command.left(last) + QStringLiteral(" \\\n") + command.mid(last + 1);
}

int RowKit::mediumWeight() const
{
    return InterfaceFont::medium();
}

QString RowKit::statusWord(bool online, const QString &connection)
{
    if (!online)
        return QStringLiteral("Offline");
    if (connection == QLatin1String("relayed"))
        return QStringLiteral("Relayed");
    if (connection == QLatin1String("direct"))
        return QStringLiteral("Direct");
    return QStringLiteral("Online");
}

QString RowKit::connectionColor(bool online, const QString &connection)
{
    if (!online)
        return QStringLiteral("statusGrey");
    if (connection == QLatin1String("relayed"))
        return QStringLiteral("statusAmber");
    return QStringLiteral("statusGreen");
}

QString RowKit::osSymbol(const QString &os)
{
    const QString name = os.toLower();
    if (name == QLatin1String("macos") || name == QLatin1String("darwin"))
        return QStringLiteral("laptopcomputer");
    if (name == QLatin1String("ios"))
        return QStringLiteral("iphone");
    if (name == QLatin1String("ipados"))
        return QStringLiteral("ipad");
    if (name == QLatin1String("android"))
        return QStringLiteral("smartphone");
    if (name == QLatin1String("windows"))
        return QStringLiteral("pc");
    if (name == QLatin1String("linux") || name == QLatin1String("freebsd") || name == QLatin1String("openbsd"))
        return QStringLiteral("server.rack");
    return QStringLiteral("desktopcomputer");
}

QString RowKit::deviceNameColor(bool online)
{
    return online ? QStringLiteral("label") : QStringLiteral("textSecondary");
}

QString RowKit::deviceStatusColor(bool online, const QString &connection)
{
    return online ? connectionColor(online, connection) : QStringLiteral("textSecondary");
}

QString RowKit::deviceHelp(const QString &name)
{
    return QStringLiteral("Copy %1's address").arg(name);
}

QString RowKit::deviceAccessibleName(const QString &name, bool online, const QString &connection,
                                     const QString &address)
{
    return QStringLiteral("%1, %2, %3. Copy").arg(name, statusWord(online, connection), address);
}

QString RowKit::connectionText(const EngineStatus::Device &device)
{
    return device.connection ? EngineStatus::connectionText(*device.connection) : QString();
}

QString RowKit::serviceSymbol(const QString &openURL)
{
    return openURL.isEmpty() ? QStringLiteral("point.3.connected.trianglepath.dotted") : QStringLiteral("globe");
}

QString RowKit::serviceNameColor(bool offline)
{
    return offline ? QStringLiteral("textSecondary") : QStringLiteral("label");
}

QString RowKit::serviceHelp(const QString &name, const QString &openURL)
{
    if (!openURL.isEmpty())
        return QStringLiteral("Open %1").arg(openURL);
    return deviceHelp(name);
}

QString RowKit::serviceAccessibleName(const QString &name, const QString &address, const QString &openURL)
{
    if (!openURL.isEmpty())
        return QStringLiteral("%1, open in the browser").arg(name);
    return QStringLiteral("%1, %2. Copy").arg(name, address);
}

QString RowKit::openURLText(const EngineStatus::Service &service)
{
    const auto url = service.openURL();
    return url ? url->toString() : QString();
}

bool RowKit::showsSubtitle(const QString &subtitle)
{
    return !subtitle.isEmpty();
}

QString RowKit::twoLinesAccessibleName(const QString &title, const QString &subtitle)
{
    return subtitle.isEmpty() ? title : QStringLiteral("%1, %2").arg(title, subtitle);
}

qreal RowKit::skeletonBarWidth(int index)
{
    return 70 + 18 * index;
}

QString RowKit::panelFill(bool solid)
{
    return solid ? QStringLiteral("surface") : QStringLiteral("translucentSurface");
}

QString RowKit::codeAccessibleName(const QString &code)
{
    QStringList characters;
    for (const QChar character : code)
        characters << QString(character);
    return QStringLiteral("Code ") + characters.join(QLatin1Char(' '));
}

QString RowKit::copyButtonTitle(bool copied)
{
    return copied ? QStringLiteral("Copied") : QStringLiteral("Copy");
}

QString RowKit::monospaceFamily() const
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

RowKit *RowKit::create(QQmlEngine *, QJSEngine *)
{
    static RowKit *shared = new RowKit;
    QJSEngine::setObjectOwnership(shared, QJSEngine::CppOwnership);
    return shared;
}
