#pragma once

#include "ui/SignInContent.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>

class AppModel;

// The sign-in view's side of the model: the content of the current sign-in state as properties
// for the QML view, and the user's answers (the buttons, Return and Escape) as operations that
// act on the model's state current when they arrive. Without a model (renders of a given state)
// it shows what `present` gives it and the answers do nothing.
class SignInViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(bool codeCopyable READ codeCopyable NOTIFY changed)
    Q_PROPERTY(QString waitingLine READ waitingLine NOTIFY changed)
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY changed)
    Q_PROPERTY(bool actionPrimary READ actionPrimary NOTIFY changed)
    Q_PROPERTY(bool actionIsDefault READ actionIsDefault NOTIFY changed)
    Q_PROPERTY(QString pageLink READ pageLink NOTIFY changed)
    Q_PROPERTY(QString expiryText READ expiryText NOTIFY changed)

public:
    // Follows `model`'s sign-in state and Accounts; `model` may be null.
    explicit SignInViewModel(AppModel *model, QObject *parent = nullptr);

    // Shows `state` as if the model had it, `hasAccounts` being whether any Account exists.
    void present(const SignIn &state, bool hasAccounts);

    // The countdown to a code's expiry is read again each second, only while the window shows
    // (`setTicking`), from `clock` (the current time when not given).
    void setTicking(bool ticking);
    bool isTicking() const { return m_tick.isActive(); }
    void setClock(std::function<QDateTime()> clock);
    // Reads the clock now.
    void tick();

    const SignInContent &content() const { return m_content; }

    QString title() const { return m_content.title; }
    QString subtitle() const { return m_content.subtitle; }
    // "progress", "code", "failure" or "confirmation".
    QString body() const;
    QString text() const { return m_content.text; }
    QString code() const { return m_content.code; }
    bool codeCopyable() const { return m_content.codeCopyable; }
    QString waitingLine() const { return m_content.waitingLine; }
    // Empty when the state offers only "Cancel".
    QString actionTitle() const { return m_content.actionTitle; }
    bool actionPrimary() const { return m_content.actionPrimary; }
    bool actionIsDefault() const { return m_content.actionIsDefault; }
    QString pageLink() const { return m_content.pageLink; }
    QString expiryText() const { return m_content.expiryText; }

    // "Cancel", Escape and the window's close button.
    Q_INVOKABLE void cancel();
    // The second button: "Open the Page Again", "Get a New Code" or "Continue".
    Q_INVOKABLE void triggerAction();
    // Return: the default button, when the state has one.
    Q_INVOKABLE void acceptDefault();


signals:
    void changed();

private:
    void followModel();
    QDateTime now() const;
    // The content the model's current state shows at this moment.
    SignInContent currentContent() const;

    AppModel *m_model;
    // The content of the state, and the same at the time last read.
    SignInContent m_base;
    SignInContent m_content;
    QTimer m_tick;
    std::function<QDateTime()> m_clock;
};
