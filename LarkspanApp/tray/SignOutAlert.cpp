#include "tray/SignOutAlert.h"

#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace SignOutAlert {

QMessageBox *create(const QString &message, const QString &informativeText)
{
    auto *box = new QMessageBox();
    box->setWindowTitle(QStringLiteral("Brellow"));
    box->setIcon(QMessageBox::Question);
    box->setText(message);
    box->setInformativeText(informativeText);
    // "Sign Out" first and the default; "Cancel" answers Escape and the close button.
    QPushButton *signOut = box->addButton(QStringLiteral("Sign Out"), QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(signOut);
    box->setEscapeButton(cancel);
    // The panel is a tray popup: the alert must come up in front of whatever window is active.
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

bool confirm(const QString &message, const QString &informativeText)
{
    const std::unique_ptr<QMessageBox> box(create(message, informativeText));
    box->show();
    box->raise();
    box->activateWindow();
    box->exec();
    return box->clickedButton() == box->buttons().constFirst();
}

} // namespace SignOutAlert
