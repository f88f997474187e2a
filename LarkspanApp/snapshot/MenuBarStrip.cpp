#include "snapshot/MenuBarStrip.h"

#include <QVariantList>

namespace {

QString rawValue(AppModel::IconState state)
{
    switch (state) {
    case AppModel::IconState::connected:
        return QStringLiteral("connected");
    case AppModel::IconState::relayed:
        return QStringLiteral("relayed");
    case AppModel::IconState::connecting:
        return QStringLiteral("connecting");
    case AppModel::IconState::disconnected:
        break;
    }
    return QStringLiteral("disconnected");
}

} // namespace

QList<MenuBarStrip::Column> MenuBarStrip::columns()
{
    QList<Column> columns;
    for (const auto state : {AppModel::IconState::connected, AppModel::IconState::relayed, AppModel::IconState::connecting,
                             AppModel::IconState::disconnected}) {
        const QString name = rawValue(state);
        columns << Column{state, name, name.left(1).toUpper() + name.mid(1)};
    }
    return columns;
}

QString MenuBarStrip::networksCaption()
{
    return QStringLiteral("2+ Networks");
}

QString MenuBarStrip::networkTitle(const AppModel &model)
{
    const auto active = model.activeAccount();
    return active ? active->title() : QString();
}

QVariantMap MenuBarStrip::properties(const AppModel &model)
{
    QVariantList states;
    QVariantList captions;
    for (const Column &column : columns()) {
        states << column.stateName;
        captions << column.caption;
    }
    return {
        {QStringLiteral("states"), states},
        {QStringLiteral("captions"), captions},
        {QStringLiteral("networkTitle"), networkTitle(model)},
        {QStringLiteral("networksCaption"), networksCaption()},
    };
}
