#include "ui/CodeCopy.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

CodeCopy::CodeCopy(QObject *parent)
    : QObject(parent)
{
    m_schedule = [this](std::chrono::milliseconds delay, std::function<void()> job) {
        QTimer::singleShot(delay, this, std::move(job));
    };
}

void CodeCopy::copy(const QString &code)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(code);
    }
    setCopied(true);
    QPointer<CodeCopy> self(this);
    m_schedule(feedbackTime, [self] {
        if (self)
            self->setCopied(false);
    });
}

void CodeCopy::setCopied(bool copied)
{
    if (m_copied == copied)
        return;
    m_copied = copied;
    emit copiedChanged();
}
