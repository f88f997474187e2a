#pragma once

#include "engine/EngineStatus.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// What the row kit's components show: words, symbol names, colour roles (the views read
// Colors[role]) and the few numbers that depend on a field. Plain functions, so that tests read
// them directly; the singleton `RowKit` hands them to QML.
//
// Connections travel as text, as the engine sends them: "direct", "relayed", or empty for none.
class RowKit : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily CONSTANT)
    Q_PROPERTY(qreal trailingWidth READ trailingWidth CONSTANT)
    // Medium as the interface font draws it (the next heavier weight where it has no Medium).
    Q_PROPERTY(int mediumWeight READ mediumWeight CONSTANT)

public:
    // RowButton: the hover fill shows only on an enabled row; the label dims while pressed.
    static QString rowFill(bool hovered, bool enabled);
    static qreal labelOpacity(bool pressed);
    // Only a text makes a tooltip; an empty one makes none.
    static bool hasHelp(const QString &help);
    // Row titles: the label colour, tertiary when the row is disabled.
    static QString titleColor(bool enabled);
    // MenuRow's title weight (QFont weights): medium when emphasised.
    static int menuTitleWeight(bool emphasis);

    // DeviceRow.
    static QString statusWord(bool online, const QString &connection);
    static QString connectionColor(bool online, const QString &connection);
    static QString osSymbol(const QString &os);
    static QString deviceNameColor(bool online);
    static QString deviceStatusColor(bool online, const QString &connection);
    static QString deviceHelp(const QString &name);
    static QString deviceAccessibleName(const QString &name, bool online, const QString &connection,
                                        const QString &address);
    static QString connectionText(const EngineStatus::Device &device);

    // ServiceRow; `openURL` is empty when the Service cannot be opened in a browser.
    static QString serviceSymbol(const QString &openURL);
    static QString serviceNameColor(bool offline);
    static QString serviceHelp(const QString &name, const QString &openURL);
    static QString serviceAccessibleName(const QString &name, const QString &address, const QString &openURL);
    static QString openURLText(const EngineStatus::Service &service);

    // TwoLines.
    static bool showsSubtitle(const QString &subtitle);
    static QString twoLinesAccessibleName(const QString &title, const QString &subtitle);

    // SkeletonRows: bar i is 70 + 18·i points wide.
    static qreal skeletonBarWidth(int index);

    // PanelBackground.
    static QString panelFill(bool solid);

    // CommandWell: the command as shown, its last argument (a path) on a line of its own after
    // a shell line continuation, so that the path is never broken and the shown text, selected
    // and pasted into a terminal, still runs as one command. A command of one word stays as it is.
    static QString commandDisplayText(const QString &command);

    // CodeWell.
    static QString codeAccessibleName(const QString &code);
    static QString copyButtonTitle(bool copied);

    // The "Copied" slot is never narrower than this, so that the row does not jump.
    static constexpr qreal minimumTrailingWidth = 84;

    static RowKit *create(QQmlEngine *, QJSEngine *);
    using QObject::QObject;

    QString monospaceFamily() const;
    qreal trailingWidth() const { return minimumTrailingWidth; }
    int mediumWeight() const;

    Q_INVOKABLE QString fill(bool hovered, bool enabled) const { return rowFill(hovered, enabled); }
    Q_INVOKABLE qreal pressOpacity(bool pressed) const { return labelOpacity(pressed); }
    Q_INVOKABLE bool helps(const QString &help) const { return hasHelp(help); }
    Q_INVOKABLE QString title(bool enabled) const { return titleColor(enabled); }
    Q_INVOKABLE int menuWeight(bool emphasis) const { return menuTitleWeight(emphasis); }
    Q_INVOKABLE QString word(bool online, const QString &connection) const { return statusWord(online, connection); }
    Q_INVOKABLE QString dotColor(bool online, const QString &connection) const { return connectionColor(online, connection); }
    Q_INVOKABLE QString os(const QString &os) const { return osSymbol(os); }
    Q_INVOKABLE QString deviceName(bool online) const { return deviceNameColor(online); }
    Q_INVOKABLE QString deviceStatus(bool online, const QString &connection) const { return deviceStatusColor(online, connection); }
    Q_INVOKABLE QString deviceTip(const QString &name) const { return deviceHelp(name); }
    Q_INVOKABLE QString deviceLabel(const QString &name, bool online, const QString &connection, const QString &address) const
    {
        return deviceAccessibleName(name, online, connection, address);
    }
    Q_INVOKABLE QString serviceIcon(const QString &openURL) const { return serviceSymbol(openURL); }
    Q_INVOKABLE QString serviceName(bool offline) const { return serviceNameColor(offline); }
    Q_INVOKABLE QString serviceTip(const QString &name, const QString &openURL) const { return serviceHelp(name, openURL); }
    Q_INVOKABLE QString serviceLabel(const QString &name, const QString &address, const QString &openURL) const
    {
        return serviceAccessibleName(name, address, openURL);
    }
    Q_INVOKABLE bool subtitleShown(const QString &subtitle) const { return showsSubtitle(subtitle); }
    Q_INVOKABLE QString twoLinesLabel(const QString &title, const QString &subtitle) const
    {
        return twoLinesAccessibleName(title, subtitle);
    }
    Q_INVOKABLE qreal barWidth(int index) const { return skeletonBarWidth(index); }
    Q_INVOKABLE QString panel(bool solid) const { return panelFill(solid); }
    Q_INVOKABLE QString codeLabel(const QString &code) const { return codeAccessibleName(code); }
    Q_INVOKABLE QString commandText(const QString &command) const { return commandDisplayText(command); }
    Q_INVOKABLE QString copyTitle(bool copied) const { return copyButtonTitle(copied); }
};
