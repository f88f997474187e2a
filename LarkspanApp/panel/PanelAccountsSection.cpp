/*
 * Turns the model's Accounts into what the panel's header and Account list show, and hands the
 * user's switches, sign-ins and sign-outs back to the model. refresh() rebuilds a cached list of
 * rows, while the header's texts are read from the model on each call. Actions that reach the
 * model ask ControlGuards first, since a control drawn as enabled may be out of date when it is
 * used. A sign-out takes two steps: a hook asks the user, and a yes leads to signOutConfirmed,
 * which checks again before the model acts.
 */
#include "panel/PanelAccountsSection.h"

#include "model/AppModel.h"
#include "model/ControlGuards.h"
#include "panel/PanelWords.h"

#include <QPointer>
#include <QVariantMap>

namespace {

// Takes a fresh guard state from the model on each call, so an answer must not be kept across a
// change of the model.
bool allowed(ControlGuards::Control control, const AppModel &model)
{
    return ControlGuards::isEnabled(control, ControlGuards::stateOf(model));
}

} // namespace

PanelAccountsSection::PanelAccountsSection(AppModel &model, PanelHooks hooks, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_hooks(std::move(hooks))
{
    // Fills the rows at once, so that accountRows has its content before the first refresh().
    refreshAccountRows();
}

void PanelAccountsSection::refresh()
{
    // The Account list belongs to the active Account's header: with the last Account gone, it
    // folds (the sign-in prompt takes its place).
    if (!hasAccount())
        setShowAccounts(false);
    // The rows are renewed before changed() goes out, so a handler of changed() that reads
    // accountRows finds the new list.
    refreshAccountRows();
    emit changed();
}

// ---- sign-out alert -------------------------------------------------------------------------

QString PanelAccountsSection::signOutMessage(const Account &account)
{
    return QStringLiteral("Sign out of %1?").arg(account.title());
}

QString PanelAccountsSection::signOutInformativeText(const Account &account)
{
    // Both endings share this sentence; its trailing space separates it from the one that follows.
    const QString leaves = PanelWords::thisComputerAtStart() + QStringLiteral(" leaves the Network and is removed from it. ");
    // A managed Account is sent back to its partner, or to the managedBy value itself when
    // partner() is empty. The dereference relies on the check just above it.
    if (account.managedBy)
        return leaves + QStringLiteral("To join again, connect it from %1.").arg(account.partner().value_or(*account.managedBy));
    return leaves + QStringLiteral("You can sign in again at any time.");
}

// ---- header ---------------------------------------------------------------------------------

bool PanelAccountsSection::hasAccount() const
{
    return m_model.activeAccount().has_value();
}

QString PanelAccountsSection::headerTitle() const
{
    const std::optional<Account> account = m_model.activeAccount();
    return account ? account->title() : QStringLiteral("Brellow");
}

QString PanelAccountsSection::headerSubtitle() const
{
    if (const std::optional<Account> account = m_model.activeAccount())
        return account->subtitle();
    // Without an active Account, every sign-in state other than idle reads as "Signing in".
    return m_model.signIn().is(SignIn::Case::idle) ? QStringLiteral("Not signed in") : QStringLiteral("Signing in");
}

QString PanelAccountsSection::headerInitial() const
{
    const std::optional<Account> account = m_model.activeAccount();
    return account ? account->initial() : QString();
}

bool PanelAccountsSection::headerManaged() const
{
    const std::optional<Account> account = m_model.activeAccount();
    return account && account->managedBy.has_value();
}

QString PanelAccountsSection::headerHelp() const
{
    return m_showAccounts ? QStringLiteral("Hide accounts") : QStringLiteral("Show accounts");
}

QString PanelAccountsSection::headerAccessibleName() const
{
    const std::optional<Account> account = m_model.activeAccount();
    if (!account)
        return QStringLiteral("Brellow, %1").arg(headerSubtitle());
    // Both values go in with one arg() call: a title that itself contains "%2" is then left as it
    // is, where chained calls would replace it with the subtitle.
    return QStringLiteral("%1, %2. Accounts").arg(account->title(), account->subtitle());
}

// Sets the open state without asking whether there is an active Account; toggleAccounts() makes
// that check, and refresh() folds the list once none is active.
void PanelAccountsSection::setShowAccounts(bool show)
{
    if (m_showAccounts == show)
        return;
    // Stored before the signal, because headerHelp and chevronRotation are read again on it and
    // both depend on this value.
    m_showAccounts = show;
    emit showAccountsChanged();
}

qreal PanelAccountsSection::chevronRotation() const
{
    return m_showAccounts ? 180 : 0;
}

// ---- Account list ---------------------------------------------------------------------------

void PanelAccountsSection::refreshAccountRows()
{
    // One guard state serves the whole rebuild, so the rows cannot disagree about what is enabled.
    // The two flags are part of each row, so a change of the guards alone also counts as a change
    // of the rows.
    const ControlGuards::State guards = ControlGuards::stateOf(m_model);
    const bool enabled = ControlGuards::isEnabled(ControlGuards::Control::switchNetwork, guards);
    const bool signOutEnabled = ControlGuards::isEnabled(ControlGuards::Control::signOutOfOther, guards);
    const std::optional<Account> active = m_model.activeAccount();
    QVariantList rows;
    const QList<Account> &accounts = m_model.accounts();
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        const Account &account = accounts.at(i);
        // The active Account gets no row but keeps its position, because i counts the full list.
        // With three Accounts and the second one active, the two rows carry the hints for 1 and 3,
        // which are the numbers shortcut() expects. With none active, no row is skipped.
        if (active && account.id == active->id)
            continue;
        QVariantMap row;
        row.insert(QStringLiteral("id"), account.id);
        row.insert(QStringLiteral("title"), account.title());
        row.insert(QStringLiteral("subtitle"), account.subtitle());
        row.insert(QStringLiteral("initial"), account.initial());
        row.insert(QStringLiteral("managed"), account.managedBy.has_value());
        // Ctrl+1 … Ctrl+9 reach the first nine positions only.
        row.insert(QStringLiteral("hint"), i <= 8 ? PanelWords::shortcutHint(QString::number(i + 1)) : QString());
        row.insert(QStringLiteral("help"), QStringLiteral("Connect to %1").arg(account.title()));
        row.insert(QStringLiteral("accessibleName"), QStringLiteral("%1, %2. Connect").arg(account.title(), account.subtitle()));
        row.insert(QStringLiteral("signOutTitle"), QStringLiteral("Sign Out of %1…").arg(account.title()));
        row.insert(QStringLiteral("enabled"), enabled);
        row.insert(QStringLiteral("signOutEnabled"), signOutEnabled);
        rows << row;
    }
    // Only a real change is announced: the list's rows are rebuilt on it, and a status refresh
    // every 2 s must not take the hover off the row under the pointer.
    if (rows == m_accountRows)
        return;
    // Stored before the signal, so that whoever reads accountRows on it gets the new list.
    m_accountRows = rows;
    emit accountRowsChanged();
}

bool PanelAccountsSection::addNetworkEnabled() const
{
    return allowed(ControlGuards::Control::addNetwork, m_model);
}

QString PanelAccountsSection::signOutActiveTitle() const
{
    const std::optional<Account> account = m_model.activeAccount();
    return account ? QStringLiteral("Sign Out of %1…").arg(account->title()) : QString();
}

bool PanelAccountsSection::signOutActiveEnabled() const
{
    return allowed(ControlGuards::Control::signOutOfActive, m_model);
}

// ---- actions --------------------------------------------------------------------------------

void PanelAccountsSection::toggleAccounts()
{
    if (hasAccount())
        setShowAccounts(!m_showAccounts);
}

// Returns a copy, so the result stays usable if the model's list changes afterwards. An id that is
// no longer listed gives nullopt, which the callers treat as nothing to do.
std::optional<Account> PanelAccountsSection::accountWithID(const QString &id) const
{
    for (const Account &account : m_model.accounts()) {
        if (account.id == id)
            return account;
    }
    return std::nullopt;
}

void PanelAccountsSection::switchTo(const QString &id)
{
    if (!allowed(ControlGuards::Control::switchNetwork, m_model))
        return;
    if (accountWithID(id))
        m_model.switchTo(id);
}

// Only opens the alert; the model is not touched until the answer arrives in signOutConfirmed.
void PanelAccountsSection::signOutOf(const QString &id)
{
    if (!allowed(ControlGuards::Control::signOutOfOther, m_model))
        return;
    if (const std::optional<Account> account = accountWithID(id))
        confirmAndSignOut(*account);
}

void PanelAccountsSection::signOutOfActive()
{
    if (!allowed(ControlGuards::Control::signOutOfActive, m_model))
        return;
    if (const std::optional<Account> account = m_model.activeAccount())
        confirmAndSignOut(*account);
}

void PanelAccountsSection::confirmAndSignOut(const Account &account)
{
    // With no hook there is nobody to confirm, so nothing is signed out.
    if (!m_hooks.confirmSignOut)
        return;
    // The alert answers later, never inside the handler that asked: the row that asked may be
    // gone by then, and so may this section.
    m_hooks.confirmSignOut(account, [self = QPointer<PanelAccountsSection>(this), id = account.id](bool confirmed) {
        // The QPointer turns null when the section is destroyed, and the captured id is a copy, so
        // a late answer needs neither the section nor the Account that was asked about.
        if (confirmed && self)
            self->signOutConfirmed(id);
    });
}

void PanelAccountsSection::signOutConfirmed(const QString &id)
{
    // The model may have moved on while the alert was open: the guards decide again.
    if (!accountWithID(id))
        return;
    // Which guard applies is worked out now, not taken from the button that asked. An Account
    // chosen from a row may have become the active one while the alert was open, and then
    // signOutOfActive decides.
    const bool active = m_model.activeAccount() && m_model.activeAccount()->id == id;
    if (!allowed(active ? ControlGuards::Control::signOutOfActive : ControlGuards::Control::signOutOfOther, m_model))
        return;
    m_model.signOut(id);
}

void PanelAccountsSection::addNetwork()
{
    if (!addNetworkEnabled())
        return;
    m_model.startSignIn(std::nullopt);
}

void PanelAccountsSection::shortcut(int n)
{
    const QList<Account> &accounts = m_model.accounts();
    // Must come before at(n - 1), which requires a valid index. With three Accounts, 3 reaches
    // index 2, while 0 and 4 do nothing.
    if (n < 1 || n > 9 || n > accounts.size())
        return;
    // The shortcut acts like the row: not while a switch or sign-out runs.
    if (!allowed(ControlGuards::Control::switchNetwork, m_model))
        return;
    m_model.switchTo(accounts.at(n - 1).id);
}
