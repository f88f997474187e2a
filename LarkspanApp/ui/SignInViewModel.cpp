#include "ui/SignInViewModel.h"

#include "model/AppModel.h"


SignInViewModel::SignInViewModel(AppModel *model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &SignInViewModel::tick);
    if (m_model) {
        connect(m_model, &AppModel::signInChanged, this, &SignInViewModel::followModel);
        connect(m_model, &AppModel::accountsChanged, this, &SignInViewModel::followModel);
        followModel();
    } else {
        m_base = signInContent(SignIn::idle(), false);
        m_content = m_base;
    }
}

QDateTime SignInViewModel::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

void SignInViewModel::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
    tick();
}

void SignInViewModel::setTicking(bool ticking)
{
    if (ticking == m_tick.isActive())
        return;
    if (ticking) {
        tick();
        m_tick.start();
    } else {
        m_tick.stop();
    }
}

void SignInViewModel::tick()
{
    SignInContent content = atTime(m_base, now());
    if (content == m_content)
        return;
    m_content = std::move(content);
    emit changed();
}

SignInContent SignInViewModel::currentContent() const
{
    return atTime(signInContent(m_model->signIn(), !m_model->accounts().isEmpty()), now());
}

void SignInViewModel::followModel()
{
    present(m_model->signIn(), !m_model->accounts().isEmpty());
}

void SignInViewModel::present(const SignIn &state, bool hasAccounts)
{
    m_base = signInContent(state, hasAccounts);
    SignInContent content = atTime(m_base, now());
    if (content == m_content)
        return;
    m_content = std::move(content);
    emit changed();
}

QString SignInViewModel::body() const
{
    switch (m_content.body) {
    case SignInContent::Body::progress:
        return QStringLiteral("progress");
    case SignInContent::Body::code:
        return QStringLiteral("code");
    case SignInContent::Body::failure:
        return QStringLiteral("failure");
    case SignInContent::Body::confirmation:
        return QStringLiteral("confirmation");
    }
    return QString();
}

void SignInViewModel::cancel()
{
    if (m_model)
        m_model->cancelSignIn();
}

void SignInViewModel::triggerAction()
{
    if (!m_model)
        return;
    // The state may have moved on since the button was drawn: act on the one current now, and
    // only when it still offers a second button.
    const SignIn state = m_model->signIn();
    switch (currentContent().action) {
    case SignInContent::Action::none:
        return;
    case SignInContent::Action::openPageAgain:
        m_model->openSignInPage(*state.start());
        return;
    case SignInContent::Action::getNewCode:
    case SignInContent::Action::continueSignIn:
        m_model->startSignIn(state.client());
        return;
    }
}

void SignInViewModel::acceptDefault()
{
    if (m_model && currentContent().actionIsDefault)
        triggerAction();
}

