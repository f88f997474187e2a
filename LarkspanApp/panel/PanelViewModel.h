#pragma once

#include "panel/PanelAccountsSection.h"
#include "panel/PanelCommandsSection.h"
#include "panel/PanelConnectionSection.h"
#include "panel/PanelHooks.h"
#include "panel/PanelListsSection.h"
#include "panel/PanelSignInSection.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class AppModel;
class Updater;

// The menu panel's side of the model: one view model per section of the panel, each deciding
// what its section shows and doing what it offers. This object only makes them and keeps them
// following the model, the tunnel and the updater; the hooks go to the sections that use them.
class PanelViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The panel's view model is made by the application.")

    Q_PROPERTY(PanelAccountsSection *accounts READ accounts CONSTANT)
    Q_PROPERTY(PanelSignInSection *signIn READ signIn CONSTANT)
    Q_PROPERTY(PanelConnectionSection *connection READ connection CONSTANT)
    Q_PROPERTY(PanelListsSection *lists READ lists CONSTANT)
    Q_PROPERTY(PanelCommandsSection *commands READ commands CONSTANT)

public:
    using Hooks = PanelHooks;

    PanelViewModel(AppModel &model, Updater *updater /* may be null */, Hooks hooks, QObject *parent = nullptr);
    ~PanelViewModel() override;

    // The header and the Account list.
    PanelAccountsSection *accounts() { return &m_accounts; }
    // The sign-in block and the prompt.
    PanelSignInSection *signIn() { return &m_signIn; }
    // The connect row and its notices.
    PanelConnectionSection *connection() { return &m_connection; }
    // This computer's row and the lists of Devices and Services.
    PanelListsSection *lists() { return &m_lists; }
    // The commands.
    PanelCommandsSection *commands() { return &m_commands; }

private:
    void follow(bool documentChanged);

    PanelAccountsSection m_accounts;
    PanelSignInSection m_signIn;
    PanelConnectionSection m_connection;
    PanelListsSection m_lists;
    PanelCommandsSection m_commands;
};
