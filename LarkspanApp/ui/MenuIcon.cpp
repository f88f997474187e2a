#include "ui/MenuIcon.h"

#include <QFile>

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

QIcon namedImage(const QString &name)
{
    QIcon icon;
    const QString path = imagePath(name);
    if (QFile::exists(path))
        icon.addFile(path);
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
