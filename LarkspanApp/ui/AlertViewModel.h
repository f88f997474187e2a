#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <utility>

// A confirmation drawn with the application's own kit (AlertView.qml): a question, what it means,
// the confirming button (the default, Return) and "Cancel" (Escape, and closing the window).
// It never waits: `ask` shows the question and returns, and the answer comes later through the
// callback, exactly once per question. A new question or `dismiss` answers the open one "no".
class AlertViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("An alert's view model is made by its window.")
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString informativeText READ informativeText NOTIFY changed)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY changed)
    Q_PROPERTY(QString cancelTitle READ cancelTitle CONSTANT)
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)

public:
    using Answer = std::function<void(bool confirmed)>;

    using QObject::QObject;
    ~AlertViewModel() override;

    QString message() const { return m_message; }
    QString informativeText() const { return m_informativeText; }
    QString confirmTitle() const { return m_confirmTitle; }
    QString cancelTitle() const { return QStringLiteral("Cancel"); }
    bool isOpen() const { return static_cast<bool>(m_answer); }

    // Shows the question; `answer` runs once, with true only for the confirming button.
    void ask(const QString &message, const QString &informativeText, const QString &confirmTitle, Answer answer);
    // Closes an open question as "Cancel".
    void dismiss() { answer(false); }

    // The view's buttons and keys. Nothing when no question is open (a second click).
    Q_INVOKABLE void answer(bool confirmed);

signals:
    void changed();
    void openChanged();

private:
    QString m_message;
    QString m_informativeText;
    QString m_confirmTitle;
    Answer m_answer;
};
