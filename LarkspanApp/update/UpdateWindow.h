#pragma once

#include "update/UpdateFeed.h"

#include <QObject>
#include <QString>

class QQmlEngine;
class QQuickWindow;

// The update framework's one window (UpdateWindow.qml) and what it says. This object decides
// the words and the buttons for each phase; the QML view only draws them and hands the user's
// answer back through the invokable operations, which become the signals below. The view is
// created on first show and kept.
class UpdateWindow : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool offering READ offering NOTIFY changed)
    Q_PROPERTY(bool finished READ finished NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    Q_PROPERTY(QString published READ published NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)

public:
    enum class Phase {
        hidden,
        checking, // a user-started check runs
        offering, // an update is offered
        upToDate,
        failed,
    };

    explicit UpdateWindow(QObject *parent = nullptr);
    ~UpdateWindow() override;

    Phase phase() const { return m_phase; }
    bool checking() const { return m_phase == Phase::checking; }
    bool offering() const { return m_phase == Phase::offering; }
    bool finished() const { return m_phase == Phase::upToDate || m_phase == Phase::failed; }
    QString headline() const { return m_headline; }
    QString message() const { return m_message; }
    QString notes() const { return m_notes; }
    QString published() const { return m_published; }
    QString notice() const { return m_notice; }

    // Each show* puts the window in that phase and shows it; with `takeFocus` it also raises
    // itself and asks for focus.
    void showChecking();
    void showUpdate(const UpdateFeed &feed, const ReleaseNumber &running, bool takeFocus);
    void showUpToDate(const ReleaseNumber &running);
    void showFailure(const QString &sentence);
    // A line under the offer, for a problem acting on the user's choice.
    void showNotice(const QString &sentence);
    // Hides the window without a signal.
    void close();
    // Raises the window and asks for focus, when it is shown.
    void activate();
    bool isVisible() const;

    // The view, once it has been shown (for tests and for window placement).
    QQuickWindow *view() const { return m_view; }

    // The user's answers, called by the view.
    Q_INVOKABLE void install();
    Q_INVOKABLE void remindLater();
    Q_INVOKABLE void skip();
    // "OK" after an outcome, "Cancel" while checking.
    Q_INVOKABLE void acknowledge();
    // The window manager's close button or Escape.
    Q_INVOKABLE void closeRequested();

signals:
    void changed();
    void installRequested();
    void remindLaterRequested();
    void skipRequested();
    // The user closed a window that offered nothing: a result, or a check they cancel.
    void dismissed();

private:
    void present(Phase phase, QString headline, QString message, bool takeFocus);
    bool ensureView();

    Phase m_phase = Phase::hidden;
    QString m_headline;
    QString m_message;
    QString m_notes;
    QString m_published;
    QString m_notice;
    QQmlEngine *m_engine = nullptr;
    QQuickWindow *m_view = nullptr;
};
