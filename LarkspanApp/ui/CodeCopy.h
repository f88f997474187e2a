#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>

// The code box's copy button: copy() puts the code on the clipboard as plain text and shows
// "Copied"; 1.2 seconds after each press a clear runs that hides it again, unconditionally, so
// two quick presses leave "Copied" showing until 1.2 seconds after the first.
class CodeCopy : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)

public:
    static constexpr std::chrono::milliseconds feedbackTime{1200};
    // Runs a job after a delay (tests drive it by hand).
    using Scheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

    explicit CodeCopy(QObject *parent = nullptr);

    bool copied() const { return m_copied; }
    void setScheduler(Scheduler scheduler) { m_schedule = std::move(scheduler); }

    Q_INVOKABLE void copy(const QString &code);

signals:
    void copiedChanged();

private:
    void setCopied(bool copied);

    bool m_copied = false;
    Scheduler m_schedule;
};
