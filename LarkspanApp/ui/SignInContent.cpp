#include "ui/SignInContent.h"

#include "accounts/Partners.h"
#include "platform/PlatformTexts.h"

namespace {

QString thisComputer()
{
    return QString::fromUtf8(PlatformTexts::thisComputer);
}

SignInContent progress(QString text)
{
    SignInContent content;
    content.body = SignInContent::Body::progress;
    content.text = std::move(text);
    return content;
}

SignInContent showingCode(const SignInStart &start)
{
    SignInContent content;
    content.body = SignInContent::Body::code;
    const bool prefilled = start.prefilled();
    content.text = prefilled ? QStringLiteral("The page that opened shows this code. Check that it matches, then approve.")
                             : QStringLiteral("On the page that opened, sign in and enter this code.");
    content.code = start.userCode;
    // A prefilled page already holds the code: nothing to paste, only to compare.
    content.codeCopyable = !prefilled;
    content.waitingLine = QStringLiteral("Waiting for approval at %1").arg(start.host());
    if (const std::optional<QUrl> link = start.link())
        content.pageLink = link->toString(QUrl::FullyEncoded);
    content.expiresAt = start.expiresAt;
    content.action = SignInContent::Action::openPageAgain;
    content.actionTitle = QStringLiteral("Open the Page Again");
    return content;
}

SignInContent failed(const QString &message)
{
    SignInContent content;
    content.body = SignInContent::Body::failure;
    content.text = message;
    content.action = SignInContent::Action::getNewCode;
    content.actionTitle = QStringLiteral("Get a New Code");
    content.actionPrimary = true;
    content.actionIsDefault = true;
    return content;
}

SignInContent confirming(const DeepLink &link, bool hasAccounts)
{
    SignInContent content;
    content.body = SignInContent::Body::confirmation;
    if (link.client) {
        const QString partner = Partners::name(*link.client);
        content.text = QStringLiteral("A link asks to connect %1 to a Network managed by %2. You choose and approve it in %2; nothing "
                                      "changes until you do.")
                           .arg(thisComputer(), partner);
        if (hasAccounts)
            content.text += QStringLiteral(" Your other Networks stay signed in.");
    } else {
        content.text = QStringLiteral("A link asks to sign %1 in to Brellow. You approve it in your browser; nothing changes until you do.")
                           .arg(thisComputer());
    }
    // A link may come from any web page: Return alone never confirms it.
    content.action = SignInContent::Action::continueSignIn;
    content.actionTitle = QStringLiteral("Continue");
    content.actionPrimary = true;
    return content;
}

} // namespace

SignInContent signInContent(const SignIn &state, bool hasAccounts)
{
    SignInContent content;
    switch (state.kind()) {
    case SignIn::Case::idle:
    case SignIn::Case::starting:
        content = progress(QStringLiteral("Asking for a code\u2026"));
        break;
    case SignIn::Case::connecting:
        content = progress(QStringLiteral("Approved. Connecting %1\u2026").arg(thisComputer()));
        break;
    case SignIn::Case::showingCode:
        content = state.start() ? showingCode(*state.start()) : progress(QStringLiteral("Asking for a code\u2026"));
        break;
    case SignIn::Case::failed:
        content = failed(state.message());
        break;
    case SignIn::Case::confirming:
        content = state.link() ? confirming(*state.link(), hasAccounts) : progress(QStringLiteral("Asking for a code\u2026"));
        break;
    }

    const std::optional<QString> client = state.client();
    const bool partnerLink = state.is(SignIn::Case::confirming) && client.has_value();
    content.title = partnerLink ? QStringLiteral("Add a Network") : QStringLiteral("Sign in to Brellow");
    content.subtitle = client ? QStringLiteral("Managed by %1").arg(Partners::name(*client))
                              : QString::fromUtf8(PlatformTexts::thisComputerAtStart) + QStringLiteral(" joins your Network");
    return content;
}

SignInContent atTime(SignInContent content, const QDateTime &now)
{
    if (content.body != SignInContent::Body::code || !content.expiresAt || !now.isValid())
        return content;
    const qint64 left = now.secsTo(*content.expiresAt);
    if (left > 0) {
        content.expiryText = QStringLiteral("Expires in %1:%2").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
        return content;
    }
    content.expiryText = QStringLiteral("Expired");
    content.action = SignInContent::Action::getNewCode;
    content.actionTitle = QStringLiteral("Get a New Code");
    content.actionPrimary = true;
    content.actionIsDefault = true;
    return content;
}
