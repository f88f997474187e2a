#include "desktop/StateAdaptor.h"

#include "model/AppModel.h"
#include "panel/PanelViewModel.h"
#include "tunnel/TunnelController.h"

#include <QDBusMessage>
#include <QMetaProperty>
#include <QSet>

StateAdaptor::StateAdaptor(QObject *object, AppModel &model, QDBusConnection connection, QString objectPath)
    : QDBusAbstractAdaptor(object)
    , m_model(model)
    , m_panel(new PanelViewModel(model, nullptr, PanelViewModel::Hooks{}, this))
    , m_connection(std::move(connection))
    , m_objectPath(std::move(objectPath))
{
    m_last = snapshot();
    for (auto signal : {&AppModel::accountsChanged, &AppModel::activeIDChanged, &AppModel::signInChanged, &AppModel::engineChanged,
                        &AppModel::errorChanged, &AppModel::switchingChanged, &AppModel::busyChanged, &AppModel::tunnelStateChanged,
                        &AppModel::iconStateChanged})
        connect(&model, signal, this, &StateAdaptor::announceChanges);
    connect(&model.tunnel(), &TunnelController::extensionStateChanged, this, &StateAdaptor::announceChanges);
    connect(&model.tunnel(), &TunnelController::statusChanged, this, &StateAdaptor::announceChanges);
}

StateAdaptor::~StateAdaptor() = default;

QString StateAdaptor::signInCase() const
{
    noteRead();
    return m_model.signIn().caseName();
}

QString StateAdaptor::signInClient() const
{
    noteRead();
    return m_model.signIn().client().value_or(QString());
}

QString StateAdaptor::userCode() const
{
    noteRead();
    const auto &start = m_model.signIn().start();
    return start ? start->userCode : QString();
}

QString StateAdaptor::signInHost() const
{
    noteRead();
    const auto &start = m_model.signIn().start();
    return start ? start->host() : QString();
}

QString StateAdaptor::signInMessage() const
{
    noteRead();
    return m_model.signIn().message();
}

QVariantList StateAdaptor::accounts() const
{
    noteRead();
    QVariantList list;
    for (const Account &account : m_model.accounts()) {
        list << QVariantMap{{QStringLiteral("id"), account.id},
                            {QStringLiteral("title"), account.title()},
                            {QStringLiteral("subtitle"), account.subtitle()}};
    }
    return list;
}

QString StateAdaptor::activeID() const
{
    noteRead();
    return m_model.activeID().value_or(QString());
}

bool StateAdaptor::connected() const
{
    noteRead();
    return m_model.isConnected();
}

bool StateAdaptor::connecting() const
{
    noteRead();
    return m_model.isConnecting();
}

QString StateAdaptor::switching() const
{
    noteRead();
    return m_model.switching().value_or(QString());
}

bool StateAdaptor::busy() const
{
    noteRead();
    return m_model.busy();
}

QString StateAdaptor::error() const
{
    noteRead();
    return m_model.errorLine();
}

QString StateAdaptor::iconState() const
{
    noteRead();
    switch (m_model.iconState()) {
    case AppModel::IconState::connecting:
        return QStringLiteral("connecting");
    case AppModel::IconState::connected:
        return QStringLiteral("connected");
    case AppModel::IconState::relayed:
        return QStringLiteral("relayed");
    case AppModel::IconState::disconnected:
        break;
    }
    return QStringLiteral("disconnected");
}

QString StateAdaptor::extensionState() const
{
    noteRead();
    switch (m_model.tunnel().extensionState().kind()) {
    case ExtensionState::Kind::failed:
        return QStringLiteral("failed");
    case ExtensionState::Kind::installing:
        return QStringLiteral("installing");
    case ExtensionState::Kind::needsApproval:
        return QStringLiteral("needsApproval");
    case ExtensionState::Kind::ready:
        return QStringLiteral("ready");
    case ExtensionState::Kind::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString StateAdaptor::address() const
{
    noteRead();
    const auto &engine = m_model.engine();
    if (engine && engine->self)
        return engine->self->address;
    const std::optional<Account> active = m_model.activeAccount();
    return active ? active->address.value_or(QString()) : QString();
}

QVariantList StateAdaptor::devices() const
{
    noteRead();
    QVariantList list;
    const auto &engine = m_model.engine();
    if (!engine)
        return list;
    for (const EngineStatus::Device &device : engine->devicesOnlineFirst()) {
        list << QVariantMap{{QStringLiteral("name"), device.name},
                            {QStringLiteral("address"), device.address},
                            {QStringLiteral("online"), device.online},
                            {QStringLiteral("connection"),
                             device.connection ? EngineStatus::connectionText(*device.connection) : QString()}};
    }
    return list;
}

QVariantList StateAdaptor::services() const
{
    noteRead();
    QVariantList list;
    const auto &engine = m_model.engine();
    if (!engine)
        return list;
    QSet<QString> offlineAddresses;
    for (const EngineStatus::Device &device : engine->devices) {
        if (!device.online)
            offlineAddresses.insert(device.address);
    }
    for (const EngineStatus::Service &service : engine->servicesOnlineFirst()) {
        const std::optional<QUrl> open = service.openURL();
        list << QVariantMap{{QStringLiteral("name"), service.name},
                            {QStringLiteral("address"), service.address},
                            {QStringLiteral("url"), open ? open->toString() : QString()},
                            {QStringLiteral("offline"), offlineAddresses.contains(service.address)}};
    }
    return list;
}

QString StateAdaptor::stateWord() const
{
    noteRead();
    return m_panel->connection()->networkShown() ? m_panel->connection()->stateWord() : QString();
}

QString StateAdaptor::stateExplanation() const
{
    noteRead();
    return m_panel->connection()->networkShown() ? m_panel->connection()->stateExplanation() : QString();
}

QString StateAdaptor::notice() const
{
    noteRead();
    return m_panel->connection()->extensionNotice();
}

QVariantMap StateAdaptor::snapshot() const
{
    const bool reading = m_readingOwnSnapshot;
    m_readingOwnSnapshot = true;
    QVariantMap values;
    const QMetaObject *meta = metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        values.insert(QString::fromLatin1(property.name()), property.read(this));
    }
    m_readingOwnSnapshot = reading;
    return values;
}

void StateAdaptor::noteRead() const
{
    if (!m_readingOwnSnapshot && m_watched)
        m_watched();
}

void StateAdaptor::Watch()
{
    if (m_watched)
        m_watched();
}

void StateAdaptor::announceChanges()
{
    const QVariantMap now = snapshot();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (m_last.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    m_last = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(m_objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << interfaceName() << changed << QStringList();
    m_connection.send(signal);
}
