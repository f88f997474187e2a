#include "panel/PanelViewModel.h"

#include "model/AppModel.h"
#include "tunnel/TunnelController.h"
#include "update/Updater.h"

PanelViewModel::PanelViewModel(AppModel &model, Updater *updater, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_accounts(model, hooks)
    , m_signIn(model)
    , m_connection(model, hooks)
    , m_lists(model, hooks)
    , m_commands(model, updater, hooks)
{
    const auto follow = [this] { this->follow(false); };
    connect(&model, &AppModel::engineChanged, this, [this] { this->follow(true); });
    connect(&model, &AppModel::accountsChanged, this, follow);
    connect(&model, &AppModel::activeIDChanged, this, follow);
    connect(&model, &AppModel::signInChanged, this, follow);
    connect(&model, &AppModel::errorChanged, this, follow);
    connect(&model, &AppModel::switchingChanged, this, follow);
    connect(&model, &AppModel::busyChanged, this, follow);
    connect(&model, &AppModel::tunnelStateChanged, this, follow);
    connect(&model.tunnel(), &TunnelController::statusChanged, this, follow);
    connect(&model.tunnel(), &TunnelController::extensionStateChanged, this, follow);
    if (updater) {
        connect(updater, &Updater::pendingChanged, this, follow);
        connect(updater, &Updater::canCheckChanged, this, follow);
    }
}

PanelViewModel::~PanelViewModel() = default;

void PanelViewModel::follow(bool documentChanged)
{
    // Every section follows every change: what one shows often turns on another's state (the
    // guards, whether there is an Account), and each announces only its own properties.
    m_accounts.refresh();
    m_signIn.refresh();
    m_connection.refresh();
    m_lists.refresh(documentChanged);
    m_commands.refresh();
}
