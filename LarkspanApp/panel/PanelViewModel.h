#pragma once

#include "accounts/Account.h"
#include "panel/NetworkRows.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class AppModel;
class Updater;

// The menu panel's side of the model: every section, row, text, colour role, symbol, tooltip,
// accessible name and enabled state the panel shows, as properties for the QML view, and every
// action the panel offers as an operation. The view holds no decisions of its own. Besides the
// model it keeps two pieces of view state: whether the Account list is open, and which row shows
// the "Copied" feedback.
class PanelViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The panel's view model is made by the application.")

    // Header.
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY changed)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY changed)
    Q_PROPERTY(QString headerSubtitle READ headerSubtitle NOTIFY changed)
    Q_PROPERTY(QString headerInitial READ headerInitial NOTIFY changed)
    Q_PROPERTY(bool headerManaged READ headerManaged NOTIFY changed)
    Q_PROPERTY(QString headerHelp READ headerHelp NOTIFY showAccountsChanged)
    Q_PROPERTY(QString headerAccessibleName READ headerAccessibleName NOTIFY changed)
    Q_PROPERTY(bool showAccounts READ showAccounts WRITE setShowAccounts NOTIFY showAccountsChanged)
    Q_PROPERTY(qreal chevronRotation READ chevronRotation NOTIFY showAccountsChanged)

    // Account list.
    Q_PROPERTY(QVariantList accountRows READ accountRows NOTIFY accountRowsChanged)
    Q_PROPERTY(bool addNetworkEnabled READ addNetworkEnabled NOTIFY changed)
    Q_PROPERTY(QString signOutActiveTitle READ signOutActiveTitle NOTIFY changed)
    Q_PROPERTY(bool signOutActiveEnabled READ signOutActiveEnabled NOTIFY changed)

    // Sign-in block.
    Q_PROPERTY(bool signInBlockShown READ signInBlockShown NOTIFY changed)
    Q_PROPERTY(QString signInCase READ signInCase NOTIFY changed)
    Q_PROPERTY(QString signInTitle READ signInTitle NOTIFY changed)
    Q_PROPERTY(QString signInLine READ signInLine NOTIFY changed)
    Q_PROPERTY(QString signInCode READ signInCode NOTIFY changed)
    Q_PROPERTY(bool signInCodeCopyable READ signInCodeCopyable NOTIFY changed)
    Q_PROPERTY(QString signInMessage READ signInMessage NOTIFY changed)
    Q_PROPERTY(bool signInRuleShown READ signInRuleShown NOTIFY changed)

    // Sign-in prompt.
    Q_PROPERTY(bool signInPromptShown READ signInPromptShown NOTIFY changed)
    Q_PROPERTY(QString promptTitle READ promptTitle CONSTANT)
    Q_PROPERTY(QString promptText READ promptText CONSTANT)
    Q_PROPERTY(bool promptEnabled READ addNetworkEnabled NOTIFY changed)

    // Connected-Network section.
    Q_PROPERTY(bool networkShown READ networkShown NOTIFY changed)
    Q_PROPERTY(QString stateWord READ stateWord NOTIFY changed)
    Q_PROPERTY(QString stateExplanation READ stateExplanation NOTIFY changed)
    Q_PROPERTY(bool stateSpinning READ stateSpinning NOTIFY changed)
    Q_PROPERTY(bool switchOn READ switchOn NOTIFY changed)
    Q_PROPERTY(bool switchEnabled READ switchEnabled NOTIFY changed)
    Q_PROPERTY(QString switchAccessibleName READ switchAccessibleName NOTIFY changed)

    // Notices; an empty text is no notice.
    Q_PROPERTY(QString errorNotice READ errorNotice NOTIFY changed)
    Q_PROPERTY(QString extensionNotice READ extensionNotice NOTIFY changed)
    Q_PROPERTY(QString extensionSymbol READ extensionSymbol NOTIFY changed)
    Q_PROPERTY(QString extensionColor READ extensionColor NOTIFY changed)
    Q_PROPERTY(QString extensionButton READ extensionButton NOTIFY changed)

    // This computer's row.
    Q_PROPERTY(bool thisRowShown READ thisRowShown NOTIFY changed)
    Q_PROPERTY(QString thisTitle READ thisTitle CONSTANT)
    Q_PROPERTY(QString thisTitleColor READ thisTitleColor NOTIFY changed)
    Q_PROPERTY(QString thisName READ thisName NOTIFY changed)
    Q_PROPERTY(QString thisAddress READ thisAddress NOTIFY changed)
    Q_PROPERTY(QString thisHelp READ thisHelp CONSTANT)
    Q_PROPERTY(QString thisAccessibleName READ thisAccessibleName NOTIFY changed)
    Q_PROPERTY(bool thisCopied READ thisCopied NOTIFY copiedChanged)

    // Devices and Services, or the skeleton.
    Q_PROPERTY(bool listsShown READ listsShown NOTIFY changed)
    Q_PROPERTY(bool skeletonShown READ skeletonShown NOTIFY changed)
    Q_PROPERTY(bool listsScroll READ listsScroll NOTIFY changed)
    Q_PROPERTY(NetworkRows *rows READ rows CONSTANT)

    // Commands.
    Q_PROPERTY(bool consoleShown READ consoleShown NOTIFY changed)
    Q_PROPERTY(QString consoleHelp READ consoleHelp NOTIFY changed)
    Q_PROPERTY(QString updateTitle READ updateTitle NOTIFY changed)
    Q_PROPERTY(bool updateEmphasis READ updateEmphasis NOTIFY changed)
    Q_PROPERTY(bool updateEnabled READ updateEnabled NOTIFY changed)
    Q_PROPERTY(QString settingsHint READ settingsHint CONSTANT)
    Q_PROPERTY(QString quitHint READ quitHint CONSTANT)

    Q_PROPERTY(QString copied READ copiedKey NOTIFY copiedChanged)

public:
    struct Hooks
    {
        std::function<bool(const QUrl &)> openURL;           // none: QDesktopServices::openUrl
        std::function<void(const QString &)> copyText;       // none: QGuiApplication::clipboard()
        // The sign-out alert: shows the question and returns at once; the answer comes later
        // through the callback (true only for "Sign Out"). None: never confirms.
        std::function<void(const Account &, std::function<void(bool confirmed)>)> confirmSignOut;
        std::function<void()> showSettings;
        std::function<void()> checkForUpdates;               // none: updater->checkForUpdates()
        std::function<void()> quit;                          // none: QCoreApplication::quit()
        // Asks for the engine's privilege (the approval notice's button). None: nothing happens.
        std::function<void()> grantEnginePrivilege;
    };

    // How long a row shows "Copied" after a copy.
    static constexpr int copiedMilliseconds = 1200;

    PanelViewModel(AppModel &model, Updater *updater /* may be null */, Hooks hooks, QObject *parent = nullptr);
    ~PanelViewModel() override;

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

    bool signInBlockShown() const;
    QString signInCase() const;
    QString signInTitle() const;
    QString signInLine() const;
    QString signInCode() const;
    bool signInCodeCopyable() const;
    QString signInMessage() const;
    // The rule under the sign-in block, only when a section follows before the commands' rule:
    // one rule, never two back to back.
    bool signInRuleShown() const;

    bool signInPromptShown() const;
    QString promptTitle() const;
    QString promptText() const;

    bool networkShown() const;
    QString stateWord() const;
    QString stateExplanation() const;
    bool stateSpinning() const;
    bool switchOn() const;
    bool switchEnabled() const;
    QString switchAccessibleName() const;

    QString errorNotice() const;
    QString extensionNotice() const;
    QString extensionSymbol() const;
    QString extensionColor() const;
    QString extensionButton() const;

    bool thisRowShown() const;
    QString thisTitle() const;
    QString thisTitleColor() const;
    QString thisName() const;
    QString thisAddress() const;
    QString thisHelp() const;
    QString thisAccessibleName() const;
    bool thisCopied() const;

    bool listsShown() const;
    bool skeletonShown() const;
    bool listsScroll() const;
    // The rows of the Devices and Services: those of the engine's document while the lists are
    // shown, none otherwise.
    NetworkRows *rows() { return &m_rows; }

    bool consoleShown() const;
    QString consoleHelp() const;
    QString updateTitle() const;
    bool updateEmphasis() const;
    bool updateEnabled() const;
    QString settingsHint() const;
    QString quitHint() const;

    QString copiedKey() const { return m_copied.value_or(QString()); }
    const std::optional<QString> &copied() const { return m_copied; }

    // Screenshot runs draw "Check for Updates…" enabled whatever the updater says.
    void setCheckAlwaysEnabled(bool on);

    // Header and Account list.
    Q_INVOKABLE void toggleAccounts();
    Q_INVOKABLE void switchTo(const QString &id);
    Q_INVOKABLE void signOutOf(const QString &id);
    Q_INVOKABLE void addNetwork();
    Q_INVOKABLE void signOutOfActive();

    // Sign-in block and prompt.
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void showSignInWindow();
    Q_INVOKABLE void cancelSignIn();
    Q_INVOKABLE void openSignInPageAgain();
    Q_INVOKABLE void getNewCode();

    // Connect row and notices.
    Q_INVOKABLE void setConnected(bool on);
    Q_INVOKABLE void grantEnginePrivilege();

    // Rows of this computer, the Devices and the Services.
    Q_INVOKABLE void copyThisAddress();
    Q_INVOKABLE void copyDevice(const QString &address);
    Q_INVOKABLE void activateService(const QString &name, const QString &address, const QString &openUrl);
    // Puts `text` on the clipboard and shows "Copied" on the row of `key` for 1.2 s.
    Q_INVOKABLE void copy(const QString &text, const QString &key);

    // Commands and shortcuts.
    Q_INVOKABLE void openConsole();
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void quit();
    // Ctrl+n: the n-th Account (the active one included); nothing when there is none.
    Q_INVOKABLE void shortcut(int n);

signals:
    void changed();
    void accountRowsChanged();
    void showAccountsChanged();
    void copiedChanged();

private:
    void onModelChanged();
    void refreshAccountRows();
    void refreshRows(bool documentChanged);
    void setCopied(std::optional<QString> key);
    void open(const QUrl &url);
    void confirmAndSignOut(const Account &account);
    void signOutConfirmed(const QString &id);
    std::optional<Account> accountWithID(const QString &id) const;

    AppModel &m_model;
    Updater *m_updater;
    Hooks m_hooks;
    bool m_showAccounts = false;
    bool m_checkAlwaysEnabled = false;
    std::optional<QString> m_copied;
    QTimer m_copiedTimer;
    QVariantList m_accountRows;
    NetworkRows m_rows;
    // What the rows were last made from besides the document: shown, and with a console.
    std::optional<std::pair<bool, bool>> m_rowsShape;
    // The model's document version the rows show; none when they show no lists.
    std::optional<quint64> m_rowsVersion;
};
