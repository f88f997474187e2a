#pragma once

#include "model/SignIn.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <initializer_list>

class AppModel;

// The panel's sign-in block (a sign-in under way: its title, line, code and failure) and the
// prompt that takes the Network's place while there is no Account.
class PanelSignInSection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The panel's sections are made by its view model.")

    Q_PROPERTY(bool signInBlockShown READ signInBlockShown NOTIFY changed)
    Q_PROPERTY(QString signInCase READ signInCase NOTIFY changed)
    Q_PROPERTY(QString signInTitle READ signInTitle NOTIFY changed)
    Q_PROPERTY(QString signInLine READ signInLine NOTIFY changed)
    Q_PROPERTY(QString signInCode READ signInCode NOTIFY changed)
    Q_PROPERTY(bool signInCodeCopyable READ signInCodeCopyable NOTIFY changed)
    Q_PROPERTY(QString signInMessage READ signInMessage NOTIFY changed)
    Q_PROPERTY(bool signInRuleShown READ signInRuleShown NOTIFY changed)
    // The block's parts; which show follows from the sign-in's state.
    Q_PROPERTY(bool lineShown READ lineShown NOTIFY changed)
    Q_PROPERTY(bool progressShown READ progressShown NOTIFY changed)
    Q_PROPERTY(bool codeShown READ codeShown NOTIFY changed)
    Q_PROPERTY(bool failureShown READ failureShown NOTIFY changed)
    Q_PROPERTY(bool buttonsShown READ buttonsShown NOTIFY changed)
    Q_PROPERTY(bool showWindowShown READ showWindowShown NOTIFY changed)
    Q_PROPERTY(bool newCodeShown READ newCodeShown NOTIFY changed)
    Q_PROPERTY(bool cancelShown READ cancelShown NOTIFY changed)
    Q_PROPERTY(bool openPageShown READ openPageShown NOTIFY changed)

    Q_PROPERTY(bool signInPromptShown READ signInPromptShown NOTIFY changed)
    Q_PROPERTY(QString promptTitle READ promptTitle CONSTANT)
    Q_PROPERTY(QString promptText READ promptText CONSTANT)
    Q_PROPERTY(bool promptEnabled READ promptEnabled NOTIFY changed)
    // The model's error above the prompt; an empty text is no notice.
    Q_PROPERTY(QString promptNotice READ promptNotice NOTIFY changed)

public:
    explicit PanelSignInSection(AppModel &model, QObject *parent = nullptr);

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

    // The line alone: the link waits in its window.
    bool lineShown() const;
    // The line beside a spinner: asking for a code, or approved and connecting.
    bool progressShown() const;
    // The code, and the line of the page that waits for it beside a spinner.
    bool codeShown() const;
    bool failureShown() const;
    // The row of buttons, and each of "Show the Window", "Get a New Code", "Cancel" and
    // "Open the Page Again".
    bool buttonsShown() const;
    bool showWindowShown() const;
    bool newCodeShown() const;
    bool cancelShown() const;
    bool openPageShown() const;

    bool signInPromptShown() const;
    QString promptTitle() const;
    QString promptText() const;
    bool promptEnabled() const;
    QString promptNotice() const;

    // Follows a change of the model.
    void refresh() { emit changed(); }

    Q_INVOKABLE void signIn();
    Q_INVOKABLE void showSignInWindow();
    Q_INVOKABLE void cancelSignIn();
    Q_INVOKABLE void openSignInPageAgain();
    Q_INVOKABLE void getNewCode();

signals:
    void changed();

private:
    bool isOneOf(std::initializer_list<SignIn::Case> cases) const;

    AppModel &m_model;
};
