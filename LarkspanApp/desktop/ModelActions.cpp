#include "desktop/ModelActions.h"

#include "links/DeepLink.h"
#include "model/AppModel.h"
#include "model/ControlGuards.h"

#include <QCoreApplication>
#include <QMetaType>

ModelActions::ModelActions(AppModel &model, Hooks hooks)
    : m_model(model)
    , m_hooks(std::move(hooks))
{
}

QStringList ModelActions::actionNames()
{
    return {QStringLiteral("add-network"), QStringLiteral("connect"), QStringLiteral("disconnect"), QStringLiteral("switch"),
            QStringLiteral("sign-out"), QStringLiteral("continue-sign-in"), QStringLiteral("cancel-sign-in"),
            QStringLiteral("settings"), QStringLiteral("check-for-updates"), QStringLiteral("quit")};
}

void ModelActions::activate()
{
    if (m_hooks.activate)
        m_hooks.activate();
}

void ModelActions::openURLs(const QStringList &texts)
{
    // Only the first URL counts. Both ways a link arrives (the bus of a running instance and
    // the first launch's arguments) come here and are judged by the one parser, on the text
    // as received; anything that is not a sign-in link has no effect.
    if (texts.isEmpty())
        return;
    if (const std::optional<DeepLink> link = DeepLink::parse(texts.first()))
        m_model.openLink(link->url());
}

std::optional<QString> ModelActions::accountAt(const QVariantList &parameters, QString *refusal) const
{
    if (parameters.size() != 1) {
        *refusal = QStringLiteral("Expected one parameter: the Network's position, from 1.");
        return std::nullopt;
    }
    const QVariant &value = parameters.first();
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        break;
    default:
        *refusal = QStringLiteral("The Network's position must be a whole number.");
        return std::nullopt;
    }
    bool ok = false;
    const qlonglong position = value.toLongLong(&ok);
    if (!ok || position < 1 || position > m_model.accounts().size()) {
        *refusal = QStringLiteral("There is no Network at position %1.").arg(value.toString());
        return std::nullopt;
    }
    return m_model.accounts().at(int(position - 1)).id;
}

QString ModelActions::activateAction(const QString &name, const QVariantList &parameters)
{
    const auto noParameters = [&] { return parameters.isEmpty(); };
    const QString takesNone = QStringLiteral("The action \"%1\" takes no parameter.").arg(name);
    // The panel's controls and these actions share one table of guards.
    const ControlGuards::State state = ControlGuards::stateOf(m_model);
    using ControlGuards::Control;

    if (name == QLatin1String("add-network")) {
        if (!noParameters())
            return takesNone;
        if (const QString refusal = ControlGuards::refusal(Control::addNetwork, state); !refusal.isEmpty())
            return refusal;
        m_model.startSignIn(std::nullopt);
    } else if (name == QLatin1String("connect") || name == QLatin1String("disconnect")) {
        if (!noParameters())
            return takesNone;
        if (const QString refusal = ControlGuards::refusal(Control::connectSwitch, state); !refusal.isEmpty())
            return refusal;
        m_model.setConnected(name == QLatin1String("connect"));
    } else if (name == QLatin1String("switch")) {
        QString refusal;
        const std::optional<QString> id = accountAt(parameters, &refusal);
        if (!id)
            return refusal;
        if (refusal = ControlGuards::refusal(Control::switchNetwork, state); !refusal.isEmpty())
            return refusal;
        m_model.switchTo(*id);
    } else if (name == QLatin1String("sign-out")) {
        std::optional<QString> id;
        if (!parameters.isEmpty()) {
            QString refusal;
            id = accountAt(parameters, &refusal);
            if (!id)
                return refusal;
        } else if (m_model.accounts().isEmpty()) {
            return QStringLiteral("There is no Network to sign out of.");
        }
        const std::optional<Account> active = m_model.activeAccount();
        const bool ofActive = !id || (active && active->id == *id);
        if (const QString refusal = ControlGuards::refusal(ofActive ? Control::signOutOfActive : Control::signOutOfOther, state);
            !refusal.isEmpty())
            return refusal;
        m_model.signOut(id);
    } else if (name == QLatin1String("continue-sign-in")) {
        if (!noParameters())
            return takesNone;
        if (!m_model.signIn().is(SignIn::Case::confirming))
            return QStringLiteral("No sign-in link is waiting to be confirmed.");
        m_model.startSignIn(m_model.signIn().client());
    } else if (name == QLatin1String("cancel-sign-in")) {
        if (!noParameters())
            return takesNone;
        m_model.cancelSignIn();
    } else if (name == QLatin1String("settings") || name == QLatin1String("check-for-updates") || name == QLatin1String("quit")) {
        if (!noParameters())
            return takesNone;
        const std::function<void()> &hook = name == QLatin1String("settings") ? m_hooks.showSettings
            : name == QLatin1String("check-for-updates")                      ? m_hooks.checkForUpdates
                                                                              : m_hooks.quit;
        if (hook)
            hook();
        else if (name == QLatin1String("quit"))
            QCoreApplication::quit();
    } else {
        return QStringLiteral("Unknown action \"%1\".").arg(name.left(64));
    }
    return {};
}
