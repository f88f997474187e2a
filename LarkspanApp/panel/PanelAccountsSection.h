#pragma once

#include "accounts/Account.h"
#include "panel/PanelHooks.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

class AppModel;

// The panel's header and its Account list: the active Account's tile (or the brand), whether
// the list is open, the other Accounts' rows, "Add Network…" and the sign-outs with their alert.
// Besides the model it keeps one piece of view state: whether the list is open.
class PanelAccountsSection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The panel's sections are made by its view model.")

    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY changed)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY changed)
    Q_PROPERTY(QString headerSubtitle READ headerSubtitle NOTIFY changed)
    Q_PROPERTY(QString headerInitial READ headerInitial NOTIFY changed)
    Q_PROPERTY(bool headerManaged READ headerManaged NOTIFY changed)
    Q_PROPERTY(QString headerHelp READ headerHelp NOTIFY showAccountsChanged)
    Q_PROPERTY(QString headerAccessibleName READ headerAccessibleName NOTIFY changed)
    Q_PROPERTY(bool showAccounts READ showAccounts WRITE setShowAccounts NOTIFY showAccountsChanged)
    Q_PROPERTY(qreal chevronRotation READ chevronRotation NOTIFY showAccountsChanged)

    Q_PROPERTY(QVariantList accountRows READ accountRows NOTIFY accountRowsChanged)
    Q_PROPERTY(bool addNetworkEnabled READ addNetworkEnabled NOTIFY changed)
    Q_PROPERTY(QString signOutActiveTitle READ signOutActiveTitle NOTIFY changed)
    Q_PROPERTY(bool signOutActiveEnabled READ signOutActiveEnabled NOTIFY changed)

public:
    PanelAccountsSection(AppModel &model, PanelHooks hooks, QObject *parent = nullptr);

    // The sign-out alert's texts.
    static QString signOutMessage(const Account &account);
    static QString signOutInformativeText(const Account &account);

    bool hasAccount() const;
    QString headerTitle() const;
    QString headerSubtitle() const;
    QString headerInitial() const;
    bool headerManaged() const;
    QString headerHelp() const;
    QString headerAccessibleName() const;
    bool showAccounts() const { return m_showAccounts; }
    void setShowAccounts(bool show);
    qreal chevronRotation() const;

    // One map per Account other than the active one, in the Accounts' order: id, title,
    // subtitle, initial, managed, hint, help, accessibleName, signOutTitle, enabled,
    // signOutEnabled.
    QVariantList accountRows() const { return m_accountRows; }
    bool addNetworkEnabled() const;
    QString signOutActiveTitle() const;
    bool signOutActiveEnabled() const;

    // Follows a change of the model.
    void refresh();

    Q_INVOKABLE void toggleAccounts();
    Q_INVOKABLE void switchTo(const QString &id);
    Q_INVOKABLE void signOutOf(const QString &id);
    Q_INVOKABLE void addNetwork();
    Q_INVOKABLE void signOutOfActive();
    // Ctrl+n: the n-th Account (the active one included); nothing when there is none.
    Q_INVOKABLE void shortcut(int n);

signals:
    void changed();
    void accountRowsChanged();
    void showAccountsChanged();

private:
    void refreshAccountRows();
    void confirmAndSignOut(const Account &account);
    void signOutConfirmed(const QString &id);
    std::optional<Account> accountWithID(const QString &id) const;

    AppModel &m_model;
    PanelHooks m_hooks;
    bool m_showAccounts = false;
    QVariantList m_accountRows;
};
