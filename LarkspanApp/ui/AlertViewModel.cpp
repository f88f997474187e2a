#include "ui/AlertViewModel.h"

AlertViewModel::~AlertViewModel()
{
    // An alert that goes away unanswered was not confirmed; the asker hears it.
    dismiss();
}

void AlertViewModel::ask(const QString &message, const QString &informativeText, const QString &confirmTitle, Answer answer)
{
    dismiss();
    m_message = message;
    m_informativeText = informativeText;
    m_confirmTitle = confirmTitle;
    m_answer = std::move(answer);
    emit changed();
    emit openChanged();
}

void AlertViewModel::answer(bool confirmed)
{
    if (!m_answer)
        return;
    // Taken first: the callback may ask the next question.
    const Answer answer = std::exchange(m_answer, {});
    emit openChanged();
    answer(confirmed);
}
