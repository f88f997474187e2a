#include "tray/SignOutAlert.h"

#include "panel/PanelViewModel.h"

#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace SignOutAlert {

QMessageBox *create(const QString &message, const QString &informativeText)
{
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Brellow"), message);
    box->setInformativeText(informativeText);
    // "Sign Out" first and the default; "Cancel" answers Escape and the close button.
    QPushButton *signOut = box->addButton(QStringLiteral("Sign Out"), QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(signOut);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::ApplicationModal);
    // The panel is a tray popup: the alert must come up in front of whatever window is active.
    // (Set last: the message box sets its own flags as it is configured.)
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    return box;
}

bool confirm(const QString &message, const QString &informativeText)
{
    const std::unique_ptr<QMessageBox> box(create(message, informativeText));
    box->show();
    box->raise();
    box->activateWindow();
    box->exec();
    // Escape and the close button answer with "Cancel"; nothing but "Sign Out" accepts.
    return box->clickedButton() && box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole;
}

bool confirm(const Account &account)
{
    return confirm(PanelViewModel::signOutMessage(account), PanelViewModel::signOutInformativeText(account));
}

} // namespace SignOutAlert
