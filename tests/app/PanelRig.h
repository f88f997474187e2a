#pragma once

// What the panel's tests share: the world outside the model as the panel's hooks see it, and
// model states to show the panel.

#include "SampleModel.h"
#include "model/AppModel.h"
#include "panel/NetworkRows.h"
#include "panel/PanelViewModel.h"
#include "snapshot/SampleData.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <functional>

Q_DECLARE_METATYPE(AppModel::Sample)

// What the panel asked of the world outside the model.
struct Outside
{
    QList<QUrl> opened;
    QStringList copied;
    QStringList confirmed; // titles of the Accounts whose sign-out was asked
    bool answer = false;   // the alert's answer
    int settings = 0;
    int checks = 0;
    int quits = 0;

    PanelViewModel::Hooks hooks()
    {
        PanelViewModel::Hooks hooks;
        hooks.openURL = [this](const QUrl &url) {
            opened << url;
            return true;
        };
        hooks.copyText = [this](const QString &text) { copied << text; };
        hooks.confirmSignOut = [this](const Account &account, const std::function<void(bool)> &reply) {
            confirmed << account.title();
            reply(answer);
        };
        hooks.showSettings = [this] { ++settings; };
        hooks.checkForUpdates = [this] { ++checks; };
        hooks.quit = [this] { ++quits; };
        return hooks;
    }
};

inline AppModel::Sample connectedHome(std::optional<EngineStatus> engine = SampleData::homeStatus())
{
    AppModel::Sample sample;
    sample.accounts = SampleData::oneAccountList();
    sample.activeID = SampleData::homeAccount().id;
    sample.engine = std::move(engine);
    sample.previewConnected = true;
    return sample;
}

inline AppModel::Sample withAccounts(QList<Account> accounts, int active, bool connected = true)
{
    AppModel::Sample sample;
    sample.accounts = accounts;
    sample.activeID = accounts.value(active).id;
    sample.previewConnected = connected;
    return sample;
}

// `count` self-managed Accounts on Networks net1 … net{count}.
inline QList<Account> numberedAccounts(int count)
{
    QList<Account> accounts;
    for (int i = 1; i <= count; ++i) {
        Account account = SampleData::homeAccount();
        account.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        account.network = QStringLiteral("net%1.lk.internal").arg(i);
        accounts << account;
    }
    return accounts;
}

inline QStringList rowValues(PanelViewModel &panel, const QString &key)
{
    QStringList values;
    for (const QVariant &row : panel.accounts()->accountRows())
        values << row.toMap().value(key).toString();
    return values;
}

inline QList<bool> rowFlags(PanelViewModel &panel, const QString &key)
{
    QList<bool> values;
    for (const QVariant &row : panel.accounts()->accountRows())
        values << row.toMap().value(key).toBool();
    return values;
}

// A status of the home or partner Network with `count` online Devices and no Services.
inline EngineStatus statusWithDevices(const EngineStatus &base, int count)
{
    EngineStatus status = base;
    status.devices.clear();
    status.services.clear();
    for (int i = 1; i <= count; ++i) {
        EngineStatus::Device device;
        device.name = QStringLiteral("device-%1").arg(i);
        device.dnsName = device.name + QStringLiteral(".lk.internal");
        device.address = QStringLiteral("100.64.2.%1").arg(i);
        device.os = QStringLiteral("linux");
        device.online = true;
        status.devices << device;
    }
    return status;
}

// The rows' kinds and titles, as "kind:title".
inline QStringList rowsOf(PanelViewModel &panel)
{
    QStringList rows;
    NetworkRows *model = panel.lists()->rows();
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex index = model->index(i);
        rows << model->data(index, NetworkRows::KindRole).toString() + u':' + model->data(index, NetworkRows::TitleRole).toString();
    }
    return rows;
}

inline const QString thisComputerLeaves = QStringLiteral("This computer leaves the Network and is removed from it. ");
