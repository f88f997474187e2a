#include "ui/MenuIcon.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace MenuIcon {

State stateFor(AppModel::IconState state)
{
    switch (state) {
    case AppModel::IconState::connected:
        return State::connected;
    case AppModel::IconState::connecting:
        return State::connecting;
    case AppModel::IconState::relayed:
        return State::relayed;
    case AppModel::IconState::disconnected:
        break;
    }
    return State::disconnected;
}

QString rawValue(State state)
{
    switch (state) {
    case State::connected:
        return QStringLiteral("connected");
    case State::disconnected:
        return QStringLiteral("disconnected");
    case State::connecting:
        return QStringLiteral("connecting");
    case State::relayed:
        return QStringLiteral("relayed");
    }
    return {};
}

QString imageName(State state)
{
    return QStringLiteral("MenuBar-") + rawValue(state);
}

QString imagePath(const QString &name)
{
    return QStringLiteral(":/brellow/ui/images/%1.svg").arg(name);
}

QList<int> traySizes()
{
    return {16, 22, 24, 32, 48};
}

QIcon namedImage(const QString &name)
{
    QIcon icon;
    const QString path = imagePath(name);
    if (QFile::exists(path)) {
        // Drawn from the vector at every size a tray asks for, at 1x and at 2x: a StatusNotifierItem
        // host gets only these pixmaps, and a HiDPI tray must not scale a 1x one up.
        QSvgRenderer renderer(path);
        for (const int size : traySizes()) {
            for (const int ratio : {1, 2}) {
                QImage image(size * ratio, size * ratio, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                {
                    QPainter painter(&image);
                    painter.setRenderHint(QPainter::Antialiasing);
                    renderer.render(&painter, QRectF(0, 0, image.width(), image.height()));
                }
                image.setDevicePixelRatio(ratio);
                icon.addPixmap(QPixmap::fromImage(image));
            }
        }
    }
    icon.setIsMask(true);
    return icon;
}

QIcon image(State state)
{
    return namedImage(imageName(state));
}

QString labelTitle(int accountCount, const std::optional<QString> &activeTitle)
{
    if (accountCount <= 1 || !activeTitle)
        return {};
    if (activeTitle->size() >= 15)
        return activeTitle->left(13) + QStringLiteral("…");
    return *activeTitle;
}

QString accessibleName(const std::optional<QString> &activeTitle, bool isConnected, bool isConnecting)
{
    if (!activeTitle)
        return QStringLiteral("Brellow, not signed in");
    const QString state = isConnected ? QStringLiteral("connected")
        : isConnecting                ? QStringLiteral("connecting")
                                      : QStringLiteral("not connected");
    return QStringLiteral("Brellow, %1, %2").arg(*activeTitle, state);
}

} // namespace MenuIcon
