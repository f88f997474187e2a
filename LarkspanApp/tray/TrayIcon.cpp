#include "tray/TrayIcon.h"

#include "model/AppModel.h"
#include "model/ControlGuards.h"
#include "ui/MenuIcon.h"

#include <QMenu>
#include <QSystemTrayIcon>

TrayIcon::TrayIcon(AppModel &model, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_hooks(std::move(hooks))
    , m_menu(std::make_unique<QMenu>())
    , m_icon(std::make_unique<QSystemTrayIcon>())
{
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The left click (XEmbed) or Activate (StatusNotifierItem); the context menu is the
        // tray's own business.
        if (reason == QSystemTrayIcon::Trigger && m_hooks.togglePanel)
            m_hooks.togglePanel(geometry());
    });
    connect(&m_model, &AppModel::iconStateChanged, this, &TrayIcon::updateIcon);
    for (auto signal : {&AppModel::accountsChanged, &AppModel::activeIDChanged, &AppModel::tunnelStateChanged})
        connect(&m_model, signal, this, &TrayIcon::updateLabel);
    for (auto signal : {&AppModel::accountsChanged, &AppModel::activeIDChanged, &AppModel::switchingChanged, &AppModel::busyChanged,
                        &AppModel::signInChanged})
        connect(&m_model, signal, this, &TrayIcon::scheduleMenu);
    updateIcon();
    updateLabel();
    rebuildMenu();
}

TrayIcon::~TrayIcon()
{
    // The icon leaves the tray before its menu goes.
    m_icon.reset();
}

bool TrayIcon::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::show()
{
    m_icon->show();
}

QRect TrayIcon::geometry() const
{
    return m_icon->geometry();
}

QString TrayIcon::toolTip(const QString &labelTitle, const QString &accessibleName)
{
    if (labelTitle.isEmpty())
        return accessibleName;
    return labelTitle + QLatin1Char('\n') + accessibleName;
}

void TrayIcon::updateIcon()
{
    m_icon->setIcon(MenuIcon::image(MenuIcon::stateFor(m_model.iconState())));
}

void TrayIcon::updateLabel()
{
    const std::optional<Account> active = m_model.activeAccount();
    const std::optional<QString> title = active ? std::optional<QString>(active->title()) : std::nullopt;
    m_icon->setToolTip(toolTip(MenuIcon::labelTitle(int(m_model.accounts().size()), title),
                               MenuIcon::accessibleName(title, m_model.isConnected(), m_model.isConnecting())));
}

void TrayIcon::scheduleMenu()
{
    // A command of the menu changes the model while its action is still being triggered: the
    // menu is built anew afterwards, never under that action.
    if (m_menuPending)
        return;
    m_menuPending = true;
    QMetaObject::invokeMethod(this, &TrayIcon::rebuildMenu, Qt::QueuedConnection);
}

void TrayIcon::rebuildMenu()
{
    m_menuPending = false;
    m_menu->clear();
    QAction *open = m_menu->addAction(QStringLiteral("Open Brellow"));
    connect(open, &QAction::triggered, this, [this] {
        if (m_hooks.openPanel)
            m_hooks.openPanel();
    });

    // The Networks, the active one checked; the others switch to it, as their panel rows do.
    const ControlGuards::State guards = ControlGuards::stateOf(m_model);
    const std::optional<Account> active = m_model.activeAccount();
    const QList<Account> &accounts = m_model.accounts();
    if (!accounts.isEmpty())
        m_menu->addSeparator();
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        const Account &account = accounts.at(i);
        QString text = account.title();
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction *row = m_menu->addAction(text);
        const bool isActive = active && active->id == account.id;
        row->setCheckable(true);
        row->setChecked(isActive);
        if (isActive) {
            // Checked, and choosing it again changes nothing.
            connect(row, &QAction::triggered, row, [row] { row->setChecked(true); });
            continue;
        }
        row->setEnabled(ControlGuards::isEnabled(ControlGuards::Control::switchNetwork, guards));
        // Asked again when chosen: the menu may have stayed open while the state moved on.
        connect(row, &QAction::triggered, this, [this, id = account.id] {
            if (ControlGuards::isEnabled(ControlGuards::Control::switchNetwork, ControlGuards::stateOf(m_model)))
                m_model.switchTo(id);
        });
    }
    QAction *add = m_menu->addAction(QStringLiteral("Add Network…"));
    add->setEnabled(ControlGuards::isEnabled(ControlGuards::Control::addNetwork, guards));
    connect(add, &QAction::triggered, this, [this] {
        // A sign-in link that arrived while the menu was open is not overrun by a plain sign-in.
        if (ControlGuards::isEnabled(ControlGuards::Control::addNetwork, ControlGuards::stateOf(m_model)))
            m_model.startSignIn(std::nullopt);
    });

    m_menu->addSeparator();
    QAction *settings = m_menu->addAction(QStringLiteral("Settings…"));
    connect(settings, &QAction::triggered, this, [this] {
        if (m_hooks.showSettings)
            m_hooks.showSettings();
    });
    QAction *quit = m_menu->addAction(QStringLiteral("Quit Brellow"));
    connect(quit, &QAction::triggered, this, [this] {
        if (m_hooks.quit)
            m_hooks.quit();
    });
}
