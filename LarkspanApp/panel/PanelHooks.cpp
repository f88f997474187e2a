#include "panel/PanelHooks.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

void PanelHooks::open(const QUrl &url) const
{
    if (openURL)
        openURL(url);
    else
        QDesktopServices::openUrl(url);
}

void PanelHooks::copy(const QString &text) const
{
    if (copyText)
        copyText(text);
    else if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}
