#include "panel/PanelListsSection.h"

#include "model/AppModel.h"
#include "panel/PanelWords.h"

PanelListsSection::PanelListsSection(AppModel &model, PanelHooks hooks, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_hooks(std::move(hooks))
{
    m_copiedTimer.setSingleShot(true);
    m_copiedTimer.setInterval(copiedMilliseconds);
    // One timer for the feedback: a second copy restarts it, so the row shows "Copied" for the
    // whole 1.2 s after the latest copy and an earlier copy's end never clears a later one.
    connect(&m_copiedTimer, &QTimer::timeout, this, [this] { setCopied(std::nullopt); });
    refreshRows(true);
}

void PanelListsSection::refresh(bool documentChanged)
{
    refreshRows(documentChanged);
    emit changed();
}

void PanelListsSection::refreshRows(bool documentChanged)
{
    // A new document is the one change that makes the rows be compared row by row; the other
    // changes rebuild them only when they show or hide the lists or change their cut.
    const std::pair<bool, bool> shape{listsShown(), m_model.consoleURL().has_value()};
    if (!documentChanged && m_rowsShape == shape)
        return;
    // The rows follow the model's document version by version: when they show the version the
    // model's last change started from, they need compare only the entries the model found changed.
    const AppModel::EngineChange &change = m_model.lastEngineChange();
    if (documentChanged && shape.first && m_rowsShape == shape && m_rowsVersion == change.from)
        m_rows.updateStatus(m_model.engine(), shape.second, change.differences);
    else
        m_rows.setStatus(shape.first ? m_model.engine() : std::nullopt, shape.second);
    m_rowsShape = shape;
    m_rowsVersion = shape.first ? std::optional<quint64>(m_model.engineVersion()) : std::nullopt;
}

// ---- this computer's row --------------------------------------------------------------------

bool PanelListsSection::thisRowShown() const
{
    return !thisAddress().isEmpty();
}

QString PanelListsSection::thisTitle() const
{
    return QString::fromUtf8(PlatformTexts::thisComputerTitle);
}

QString PanelListsSection::thisTitleColor() const
{
    const std::optional<EngineStatus> &engine = m_model.engine();
    return engine && engine->self && m_model.isConnected() ? QStringLiteral("label") : QStringLiteral("textSecondary");
}

QString PanelListsSection::thisName() const
{
    const std::optional<EngineStatus> &engine = m_model.engine();
    if (engine && engine->self)
        return engine->self->name;
    const std::optional<Account> account = m_model.activeAccount();
    return account ? account->deviceName.value_or(QString()) : QString();
}

QString PanelListsSection::thisAddress() const
{
    // The row belongs to the Network's sections, shown whenever there is an Account.
    if (m_model.accounts().isEmpty())
        return {};
    const std::optional<EngineStatus> &engine = m_model.engine();
    if (engine && engine->self)
        return engine->self->address;
    const std::optional<Account> account = m_model.activeAccount();
    return account ? account->address.value_or(QString()) : QString();
}

QString PanelListsSection::thisHelp() const
{
    return QStringLiteral("Copy %1's address").arg(PanelWords::thisComputer());
}

QString PanelListsSection::thisAccessibleName() const
{
    return QStringLiteral("%1, address %2. Copy").arg(thisTitle(), thisAddress());
}

bool PanelListsSection::thisCopied() const
{
    return m_copied == QStringLiteral("self");
}

// ---- lists ----------------------------------------------------------------------------------

bool PanelListsSection::listsShown() const
{
    return !m_model.accounts().isEmpty() && m_model.engine() && m_model.isConnected() && !m_model.switching();
}

bool PanelListsSection::skeletonShown() const
{
    // Also once connected, until the first status has come: the rows would otherwise vanish and
    // come back a moment later.
    const bool awaitingStatus = m_model.isConnected() && !m_model.engine();
    return !m_model.accounts().isEmpty() && !listsShown() && (m_model.isConnecting() || m_model.switching() || awaitingStatus);
}

bool PanelListsSection::listsScroll() const
{
    // Without a console nothing is cut, so the lists scroll instead.
    return !m_model.consoleURL().has_value();
}

// ---- actions --------------------------------------------------------------------------------

void PanelListsSection::copyThisAddress()
{
    const QString address = thisAddress();
    if (!address.isEmpty())
        copy(address, QStringLiteral("self"));
}

void PanelListsSection::copyDevice(const QString &address)
{
    copy(address, QStringLiteral("d:") + address);
}

void PanelListsSection::activateService(const QString &name, const QString &address, const QString &openUrl)
{
    if (!openUrl.isEmpty()) {
        m_hooks.open(QUrl(openUrl));
        return;
    }
    copy(address, QStringLiteral("s:") + name);
}

void PanelListsSection::copy(const QString &text, const QString &key)
{
    m_hooks.copy(text);
    setCopied(key);
    m_copiedTimer.start();
}

void PanelListsSection::openConsole()
{
    if (const std::optional<QUrl> url = m_model.consoleURL())
        m_hooks.open(*url);
}

void PanelListsSection::setCopied(std::optional<QString> key)
{
    if (m_copied == key)
        return;
    m_copied = std::move(key);
    m_rows.setCopied(m_copied);
    emit copiedChanged();
}
