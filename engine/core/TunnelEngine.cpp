/*
 * Runs one WireGuard tunnel at a time for one profile, from request to teardown. start() merges
 * the options into the stored state and launches run(), which brings the interface up, registers
 * with the Panel, configures the interface from the map and then polls for newer maps; recover()
 * rebuilds a tunnel whose backend died. These coroutines share the members, so each carries the
 * generation it was started for: start() and tearDown() raise the number, and a coroutine that
 * wakes up must test its QPointer and live() before it touches anything.
 */
#include "TunnelEngine.h"

#include "EngineGrant.h"

#include "IncomingRule.h"
#include "Privilege.h"
#include "Rtnetlink.h"
#include "StatusBuilder.h"
#include "TunnelBackend.h"
#include "UapiConnection.h"
#include "WireGuardKey.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QPointer>
#include <QSysInfo>
#include <QTimer>
#include <QCoroTimer>

#include <exception>
#include <unistd.h>

using LinkProtocol::ok;
using LinkProtocol::refused;

namespace {

constexpr int privilegeCheckMs = 2000;
constexpr int retryMs = 2000;
constexpr int maxInterfaces = 16;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

// Ends when the time is up or when interrupted() is emitted, whichever is first. The restart with
// 0 fires from the event loop, so a waiting coroutine resumes after tearDown() has returned and
// not in the middle of it. The caller cannot tell the two endings apart and has to test live().
QCoro::Task<void> TunnelEngine::pause(int milliseconds)
{
    QTimer timer;
    timer.setSingleShot(true);
    // A tunnel that ends wakes its waits at once, so that they finish (and free what they hold)
    // before the engine exits.
    connect(this, &TunnelEngine::interrupted, &timer, [&timer] { timer.start(0); });
    timer.start(milliseconds);
    co_await timer;
}

TunnelEngine::TunnelEngine(Settings settings, TunnelBackend *backend, QObject *parent)
    : LinkEngine(parent)
    , m_settings(std::move(settings))
    , m_store(m_settings.stateFolder)
    , m_backend(backend)
    , m_network(new QNetworkAccessManager(this))
    , m_coordinator(m_network)
{
    m_ready = Privilege::ready();
    // Remembers whether the file already held the grant. If it did, a restart would bring nothing
    // new, and checkPrivilege() must not end the engine for it. Without a configured executable
    // this path stays off.
    m_fileGrantedAtStart = !m_settings.executable.isEmpty() && EngineGrant::holdsNetAdminOnly(m_settings.executable.toStdString());
    connect(&m_privilegeCheck, &QTimer::timeout, this, &TunnelEngine::checkPrivilege);
    m_privilegeCheck.start(privilegeCheckMs);
    // While the status is reasserting a recover() loop is already at work, so a further death in
    // that time must not start a second one.
    connect(m_backend, &TunnelBackend::died, this, [this](const QString &why) {
        if (m_status == LinkProtocol::connected || m_status == LinkProtocol::connecting)
            recover(m_generation, why);
    });
}

TunnelEngine::~TunnelEngine()
{
    shutDown();
}

bool TunnelEngine::prepare(QString *error)
{
    return m_store.prepare(error);
}

// Opens and closes the file for each line, and drops the line when it cannot be opened. The
// process number tells apart engines that write to the same log.
void TunnelEngine::log(const QString &line) const
{
    QFile file(m_store.folder() + QStringLiteral("/engine.log"));
    if (!file.open(QIODevice::Append))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QStringLiteral("%1 [%2] %3\n")
                   .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))
                   .arg(::getpid())
                   .arg(line)
                   .toUtf8());
}

void TunnelEngine::checkPrivilege()
{
    const bool ready = Privilege::ready();
    // File capabilities take effect when a program is executed, so a grant made to the file while
    // this process runs cannot reach it; it has to end and be started again.
    if (!ready && !m_fileGrantedAtStart && !m_settings.executable.isEmpty()
        && EngineGrant::holdsNetAdminOnly(m_settings.executable.toStdString())) {
        m_fileGrantedAtStart = true; // once: the successor decides for itself
        m_privilegeCheck.stop();
        log(QStringLiteral("the engine's file was given the privilege to manage the network; ending so that the next start has it"));
        // Deferred to the event loop so that a request being handled, such as "hello", gets its
        // reply before the engine is asked to quit.
        QTimer::singleShot(0, this, &TunnelEngine::quitRequested);
        return;
    }
    if (ready == m_ready)
        return;
    m_ready = ready;
    log(ready ? QStringLiteral("the privilege to manage the network is granted") : QStringLiteral("the privilege is gone"));
    emit event(LinkProtocol::stateEvent(ready));
}

QJsonObject TunnelEngine::hello() const
{
    return LinkProtocol::hello(QStringLiteral("brellow-engine"), m_settings.shortVersion, m_settings.bundleVersion, m_ready,
                               m_status, m_owner);
}

// The event carries m_owner, so the owner must be filled in before the first status of a tunnel
// and cleared only after the last.
void TunnelEngine::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    log(QStringLiteral("status %1").arg(int(status)));
    emit event(LinkProtocol::statusEvent(status, m_owner));
}

void TunnelEngine::handle(const QString &op, const QJsonObject &request, const Reply &reply)
{
    if (op == u"hello") {
        checkPrivilege();
        reply(hello());
    } else if (op == u"start") {
        start(request, reply);
    } else if (op == u"stop") {
        // The reply goes out first because stop() emits status events before it returns.
        reply(ok());
        stop();
    } else if (op == u"message") {
        message(request, reply);
    } else if (op == u"quit") {
        log(QStringLiteral("quitting as asked"));
        reply(ok());
        emit quitRequested();
    } else {
        reply(refused(QStringLiteral("unknown request \"%1\"").arg(op.left(64))));
    }
}

void TunnelEngine::saveState()
{
    // Derived from the token at every save, so the stored flag cannot disagree with the stored
    // credentials. A failed write is only logged; the tunnel goes on with the state in memory.
    m_state.insert(key("signed_in"), !m_state.value(key("device_token")).toString().isEmpty());
    if (!m_store.save(m_owner.profile, m_state))
        log(QStringLiteral("cannot write the profile's state"));
}

// The refusals come first, before any profile or member is touched, so a refused start leaves a
// running tunnel as it was.
void TunnelEngine::start(const QJsonObject &request, const Reply &reply)
{
    QJsonObject options;
    if (const auto problem = LinkProtocol::optionsProblem(request, &options)) {
        reply(refused(*problem));
        return;
    }
    checkPrivilege();
    if (!m_ready) {
        reply(refused(m_settings.approvalText));
        return;
    }
    if (m_status != LinkProtocol::disconnected) {
        reply(refused(QStringLiteral("The tunnel is already running.")));
        return;
    }
    const QString profile = options.value(key("profile")).toString();
    const QStringList keep = options.value(key("profiles")).toString().split(u',', Qt::SkipEmptyParts);
    // The profile being started is added to the list, so it keeps its state even when the
    // application did not list it.
    for (const QString &dropped : m_store.prune(keep + QStringList{profile}))
        log(QStringLiteral("forgot profile %1 (no longer listed)").arg(dropped));

    m_owner = {profile, {}};
    m_state = m_store.load(profile);
    // An option given now replaces the stored value, and one left out keeps it; a profile can thus
    // start again with no credentials in the request.
    for (const char *name : {"panel_url", "device_id", "device_token", "hostname", "coordinator_url", "auth_key"}) {
        if (options.contains(key(name)))
            m_state.insert(key(name), options.value(key(name)));
    }
    if (!m_state.value(key("allow_incoming")).isBool())
        m_state.insert(key("allow_incoming"), true); // a new profile lets the Network in until told otherwise
    // Made on the first start, or when the stored key does not decode. It is kept with the profile
    // so that the device has the same public key at its next start.
    if (!WireGuardKey::fromBase64(m_state.value(key("private_key")).toString()))
        m_state.insert(key("private_key"), WireGuardKey::toBase64(WireGuardKey::generatePrivate()));
    m_owner.device = m_state.value(key("device_id")).toString();
    QStringList names = options.keys();
    // Only the names of the options are logged, since their values include tokens and keys.
    log(QStringLiteral("start profile=%1 options=%2").arg(profile.isEmpty() ? QStringLiteral("(default)") : profile, names.join(u',')));

    // Only the text "1" sets these flags; a JSON true or the number 1 does not.
    const bool signingOut = options.value(key("sign_out")) == QJsonValue(QStringLiteral("1"));
    const bool forget = options.value(key("forget")) == QJsonValue(QStringLiteral("1"));
    if (signingOut) {
        // The application asked the Panel itself; the engine drops the credentials.
        m_state.remove(key("device_token"));
        m_state.remove(key("auth_key"));
        m_map.reset();
        m_state.remove(key("last_map"));
    }
    // Forgetting must not be followed by saveState(), which would write the profile again. A
    // sign-out without "forget" keeps the rest of the state, the private key included.
    if (signingOut && forget) {
        m_store.forget(profile);
        log(QStringLiteral("forgot profile %1").arg(profile.isEmpty() ? QStringLiteral("(default)") : profile));
    } else {
        saveState();
    }
    m_map.reset();
    // The map of the last run lets run() connect while the Panel is unreachable. One that no
    // longer decodes leaves m_map empty, as on a first start.
    if (!signingOut) {
        QString problem;
        if (const QJsonValue stored = m_state.value(key("last_map")); stored.isObject())
            m_map = NetworkMap::fromJson(stored.toObject(), &problem);
    }
    m_panelProblem.clear();

    reply(ok());
    // Raised before the coroutine starts, because it runs in this call up to its first suspension
    // and compares itself with this number.
    const quint64 generation = ++m_generation;
    setStatus(LinkProtocol::connecting);
    if (signingOut)
        signOutStart(generation);
    else
        run(generation);
}

// A start that signs out builds no tunnel: it stays connecting for 100 ms, then passes through
// disconnecting to disconnected. A stop() in between makes the generation stale, and this ends
// without a word.
QCoro::Task<void> TunnelEngine::signOutStart(quint64 generation)
{
    QPointer<TunnelEngine> self(this);
    co_await pause(100);
    if (!self || !live(generation))
        co_return;
    setStatus(LinkProtocol::disconnecting);
    tearDown();
}

void TunnelEngine::stop()
{
    if (m_status == LinkProtocol::disconnected || m_status == LinkProtocol::disconnecting)
        return;
    log(QStringLiteral("stopping"));
    setStatus(LinkProtocol::disconnecting);
    tearDown();
}

void TunnelEngine::shutDown()
{
    if (m_status != LinkProtocol::disconnected)
        tearDown();
}

// The way down for every ending, also for a tunnel that is only half built: each step copes with
// an interface that was never named. It finishes within the call, which the destructor depends on.
void TunnelEngine::tearDown()
{
    ++m_generation; // every wait of the old tunnel ends mute
    emit interrupted();
    // The rule is tied to the interface's name, so it is removed while the name is still known.
    if (!m_interface.isEmpty()) {
        if (const auto problem = IncomingRule::remove(m_interface))
            log(*problem);
    }
    m_backend->down();
    // Removes the link only if it outlived the backend.
    if (!m_interface.isEmpty() && Rtnetlink::linkExists(m_interface))
        Rtnetlink::deleteLink(m_interface);
    m_interface.clear();
    // Before the owner is cleared, so that the last event still says whose tunnel ended.
    setStatus(LinkProtocol::disconnected);
    m_owner = {};
}

// Tries the prefix with 0 to 15 and takes the first free name. An empty result means that all 16
// are taken, and bringUp() then fails.
QString TunnelEngine::chooseInterfaceName() const
{
    // The UAPI sockets live in one folder for every network namespace of the machine: a name
    // whose socket answers belongs to another engine, even when no interface of it is here.
    for (int i = 0; i < maxInterfaces; ++i) {
        const QString name = m_settings.interfacePrefix + QString::number(i);
        if (!Rtnetlink::linkExists(name) && !UapiConnection::answers(name))
            return name;
    }
    return {};
}

// Lists where peers may reach this computer, at most 16 entries. The port comes from the backend,
// so the tunnel must be up before this is called.
QStringList TunnelEngine::endpoints() const
{
    QStringList result;
    const quint16 port = m_backend->listenPort();
    const QHostAddress network(QStringLiteral("100.64.0.0"));
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        if (interface.name() == m_interface || !(interface.flags() & QNetworkInterface::IsUp)
            || (interface.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            // An address of the Network's own range would send WireGuard's packets into a tunnel,
            // and a link-local one means nothing without its interface.
            if (address.isLoopback() || address.isLinkLocal() || address.isInSubnet(network, 10))
                continue;
            if (address.protocol() == QAbstractSocket::IPv4Protocol)
                result << QStringLiteral("%1:%2").arg(address.toString()).arg(port);
            else if (address.protocol() == QAbstractSocket::IPv6Protocol && address.scopeId().isEmpty())
                result << QStringLiteral("[%1]:%2").arg(address.toString()).arg(port);
            if (result.size() >= 16)
                return result;
        }
    }
    return result;
}

// Only the public half of the key is sent. Without a configured host name the machine's own is
// used, cut to 63 characters.
QJsonObject TunnelEngine::registration() const
{
    const auto privateKey = WireGuardKey::fromBase64(m_state.value(key("private_key")).toString());
    QString name = m_state.value(key("hostname")).toString();
    if (name.isEmpty())
        name = QSysInfo::machineHostName();
    return {
        {key("public_key"), WireGuardKey::toBase64(WireGuardKey::publicOf(privateKey.value_or(QByteArray(32, '\0'))))},
        {key("endpoints"), QJsonArray::fromStringList(endpoints())},
        {key("name"), name.left(63)},
        {key("os"), key("linux")},
    };
}

QCoro::Task<bool> TunnelEngine::bringUp(quint64 generation)
{
    QPointer<TunnelEngine> self(this);
    // A recovery uses the name it had before, so the interface does not change under the user.
    const QString name = m_interface.isEmpty() ? chooseInterfaceName() : m_interface;
    if (name.isEmpty()) {
        log(QStringLiteral("no free interface name"));
        co_return false;
    }
    // Set before the backend is called, so that tearDown() can find and remove whatever a failed
    // attempt leaves behind.
    m_interface = name;
    const QByteArray privateKey = WireGuardKey::fromBase64(m_state.value(key("private_key")).toString()).value_or(QByteArray());
    const quint16 port = quint16(m_state.value(key("listen_port")).toInt(0));
    try {
        co_await m_backend->up(name, privateKey, port);
    } catch (const std::exception &error) {
        if (self)
            log(QStringLiteral("cannot bring the tunnel up: %1").arg(QString::fromUtf8(error.what())));
        co_return false;
    }
    if (!self || !live(generation))
        co_return false;
    // A profile without a saved port asks with 0. The port really in use is then stored and asked
    // for at the next start, which keeps the endpoints known to peers valid.
    if (m_state.value(key("listen_port")).toInt() != m_backend->listenPort()) {
        m_state.insert(key("listen_port"), int(m_backend->listenPort()));
        saveState();
    }
    log(QStringLiteral("interface %1 up, WireGuard listening on port %2").arg(name).arg(m_backend->listenPort()));
    co_return true;
}

// Each step runs only if those before it succeeded, and the first problem is logged and ends it.
// The link is brought up first because the kernel refuses a route through one that is down. Peers
// come last, after the rule for incoming connections is in place.
bool TunnelEngine::configureInterface()
{
    if (!m_map || m_interface.isEmpty())
        return false;
    std::optional<QString> problem = Rtnetlink::setUp(m_interface);
    if (!problem)
        problem = Rtnetlink::addAddress(m_interface, m_map->address, 32);
    if (!problem)
        problem = Rtnetlink::addRoute(m_interface, m_map->prefix, m_map->prefixLength);
    if (!problem)
        problem = IncomingRule::apply(m_interface, m_state.value(key("allow_incoming")).toBool());
    if (problem) {
        log(*problem);
        return false;
    }
    applyMap(*m_map);
    return true;
}

// Hands the backend the full list of peers built from the map. A failure is logged and the tunnel
// goes on.
void TunnelEngine::applyMap(const NetworkMap &map)
{
    QList<PeerConfig> peers;
    for (const MapDevice &device : map.peers) {
        PeerConfig peer;
        peer.publicKey = device.publicKey;
        // Ties each peer to its single address: WireGuard sends only that address's traffic to it
        // and accepts no other source from it.
        peer.allowedIP = device.address.toString() + QStringLiteral("/32");
        for (const QString &endpoint : device.endpoints) {
            if (!endpoint.startsWith(u'[')) { // IPv4 first: every LAN here has it
                peer.endpoint = endpoint;
                break;
            }
        }
        // Reached when every endpoint is IPv6, and the first is taken. A device with no endpoints
        // keeps an empty one.
        if (peer.endpoint.isEmpty() && !device.endpoints.isEmpty())
            peer.endpoint = device.endpoints.first();
        peers << peer;
    }
    QString problem;
    if (!m_backend->setPeers(peers, &problem))
        log(problem);
}

QCoro::Task<bool> TunnelEngine::registerHere(quint64 generation)
{
    QPointer<TunnelEngine> self(this);
    const QString authKey = m_state.value(key("auth_key")).toString();
    // The auth key goes before the device token while one is held. It is dropped only after a
    // usable map has arrived, so a failed attempt can be repeated with it.
    const QString bearer = authKey.isEmpty() ? m_state.value(key("device_token")).toString() : authKey;
    const QUrl coordinator(m_state.value(key("coordinator_url")).toString(m_state.value(key("panel_url")).toString()));
    const QJsonObject body = registration();
    const CoordinatorClient::Answer answer = co_await m_coordinator.registerDevice(coordinator, bearer, body);
    if (!self || !live(generation))
        co_return false;
    if (!answer.ok()) {
        m_panelProblem = answer.problem;
        log(QStringLiteral("registration failed: %1").arg(answer.problem));
        co_return false;
    }
    QString problem;
    const auto map = NetworkMap::fromJson(answer.body, &problem);
    if (!map) {
        m_panelProblem = problem;
        log(QStringLiteral("registration answered a map that cannot be used: %1").arg(problem));
        co_return false;
    }
    m_panelProblem.clear();
    m_state.remove(key("auth_key")); // spent
    m_state.insert(key("registered"), true);
    m_state.insert(key("last_map"), map->toJson());
    saveState();
    // Compared before m_map is replaced. If the address is unchanged the peers are not applied
    // here; run() and poll() do that after this returns.
    const bool addressChanged = m_map && m_map->address != map->address;
    m_map = map;
    if (addressChanged)
        configureInterface();
    log(QStringLiteral("registered as %1 with %2 peer(s)").arg(map->address.toString()).arg(map->peers.size()));
    co_return true;
}

// Nobody awaits this coroutine, so an exception that left it would go unseen; it is caught, logged
// and ends the tunnel.
QCoro::Task<void> TunnelEngine::run(quint64 generation)
{
    QPointer<TunnelEngine> self(this);
    try {
        if (!co_await bringUp(generation)) {
            if (self && live(generation))
                tearDown();
            co_return;
        }
        // Registered at start, so that the Panel has this start's endpoints; while it cannot be
        // reached a profile that ran before goes on with the last map it was given.
        bool registered = co_await registerHere(generation);
        // Without any map there is no address to configure, so registration is repeated every 2
        // seconds. With a stored map one attempt is enough, and poll() takes over the retries.
        while (self && live(generation) && !registered && !m_map) {
            co_await pause(retryMs);
            if (!self || !live(generation))
                co_return;
            registered = co_await registerHere(generation);
        }
        if (!self || !live(generation))
            co_return;
        if (!configureInterface()) {
            tearDown();
            co_return;
        }
        setStatus(LinkProtocol::connected);
        co_await poll(generation);
    } catch (const std::exception &error) {
        if (self) {
            log(QStringLiteral("the tunnel failed: %1").arg(QString::fromUtf8(error.what())));
            if (live(generation))
                tearDown();
        }
    }
}

QCoro::Task<void> TunnelEngine::poll(quint64 generation)
{
    QPointer<TunnelEngine> self(this);
    // False when run() went on with a stored map after a failed registration: the auth key is then
    // still held or a problem is noted, and the loop registers before it fetches maps.
    bool registered = m_state.value(key("auth_key")).toString().isEmpty() && m_panelProblem.isEmpty();
    while (self && live(generation)) {
        co_await pause((m_map ? m_map->pollSeconds : 2) * 1000);
        if (!self || !live(generation))
            co_return;
        if (!registered) {
            registered = co_await registerHere(generation);
            if (self && live(generation) && registered)
                applyMap(*m_map);
            continue;
        }
        // Read anew in each round, so credentials that arrive in a "token" message are used from
        // the next request on.
        const QUrl coordinator(m_state.value(key("coordinator_url")).toString(m_state.value(key("panel_url")).toString()));
        const QString token = m_state.value(key("device_token")).toString();
        const CoordinatorClient::Answer answer = co_await m_coordinator.fetchMap(coordinator, token);
        if (!self || !live(generation))
            co_return;
        if (!answer.ok()) {
            // Logged when the problem changes and not in each round, or an unreachable Panel would
            // fill the log at every poll.
            if (m_panelProblem != answer.problem)
                log(QStringLiteral("the map cannot be had, going on with the last one: %1").arg(answer.problem));
            m_panelProblem = answer.problem;
            continue;
        }
        QString problem;
        const auto map = NetworkMap::fromJson(answer.body, &problem);
        if (!map) {
            m_panelProblem = problem;
            log(QStringLiteral("the Panel's map cannot be used, going on with the last one: %1").arg(problem));
            continue;
        }
        if (!m_panelProblem.isEmpty())
            log(QStringLiteral("the Panel answers again"));
        m_panelProblem.clear();
        // A new address needs the interface configured again, which reads m_map and therefore
        // comes after the assignment. Otherwise only the peers can differ.
        if (m_map && map->address != m_map->address) {
            m_map = map;
            configureInterface();
        } else {
            m_map = map;
            applyMap(*map);
        }
        m_state.insert(key("last_map"), map->toJson());
        saveState();
    }
}

// Keeps the generation, since it is still the same tunnel; a poll() already running goes on beside
// it. It tries every 2 seconds with no limit, until the interface is configured or the tunnel is
// ended.
QCoro::Task<void> TunnelEngine::recover(quint64 generation, QString why)
{
    QPointer<TunnelEngine> self(this);
    log(QStringLiteral("the tunnel went down (%1); bringing it up again").arg(why));
    setStatus(LinkProtocol::reasserting);
    while (self && live(generation)) {
        if (co_await bringUp(generation)) {
            if (!self || !live(generation))
                co_return;
            if (configureInterface()) {
                setStatus(LinkProtocol::connected);
                co_return;
            }
        }
        if (!self || !live(generation))
            co_return;
        co_await pause(retryMs);
    }
}

void TunnelEngine::message(const QJsonObject &request, const Reply &reply)
{
    const auto decoded = LinkProtocol::providerMessage(request);
    if (!decoded) {
        reply(refused(QStringLiteral("\"data\" must be base64 text")));
        return;
    }
    const QJsonObject message = *decoded;
    const QString cmd = message.value(key("cmd")).toString();
    if (m_status != LinkProtocol::connecting && m_status != LinkProtocol::connected && m_status != LinkProtocol::reasserting) {
        reply(ok()); // the tunnel does not run: no reply
        return;
    }
    if (cmd == u"status") {
        reply(LinkProtocol::messageAnswer(statusDocument()));
    } else if (cmd == u"token") {
        for (const char *name : {"panel_url", "device_id", "device_token"}) {
            // Members that are absent or no strings leave the stored values as they are.
            if (message.value(key(name)).isString())
                m_state.insert(key(name), message.value(key(name)));
        }
        saveState();
        m_owner.device = m_state.value(key("device_id")).toString();
        log(QStringLiteral("took new credentials"));
        reply(ok());
    } else if (cmd == u"allow_incoming") {
        if (message.value(key("allow")).isBool()) {
            const bool allow = message.value(key("allow")).toBool();
            m_state.insert(key("allow_incoming"), allow);
            saveState();
            // In the other states the stored choice is enough, because configureInterface()
            // applies it before the tunnel counts as connected.
            if (!m_interface.isEmpty() && m_status == LinkProtocol::connected) {
                if (const auto problem = IncomingRule::apply(m_interface, allow))
                    log(*problem);
            }
            log(allow ? QStringLiteral("incoming connections allowed") : QStringLiteral("incoming connections refused"));
        }
        reply(ok());
    } else if (cmd == u"sign_out") {
        // signOut() answers by itself once the Panel has replied, so there is no reply here.
        signOut(reply, m_generation);
    } else {
        reply(ok());
    }
}

QCoro::Task<void> TunnelEngine::signOut(Reply reply, quint64 generation)
{
    QPointer<TunnelEngine> self(this);
    const QString token = m_state.value(key("device_token")).toString();
    const QUrl panel(m_state.value(key("panel_url")).toString());
    // Copied before the wait, because tearDown() clears m_owner and the name is needed after it to
    // forget the profile.
    const QString profile = m_owner.profile;
    if (token.isEmpty()) {
        reply(LinkProtocol::messageAnswer(QByteArrayLiteral("{\"ok\":false,\"error\":\"this device is not signed in\"}")));
        co_return;
    }
    const CoordinatorClient::Answer answer = co_await m_coordinator.removeDevice(panel, token);
    if (!self)
        co_return;
    // Gives {"ok":true}, or "ok" false with the problem as "error", so the application can tell
    // the user that the Panel has not confirmed the removal.
    QJsonObject outcome{{key("ok"), answer.ok()}};
    if (!answer.ok())
        outcome.insert(key("error"), answer.problem);
    log(answer.ok() ? QStringLiteral("the Panel removed this device") : QStringLiteral("the sign-out is not confirmed: %1").arg(answer.problem));
    reply(LinkProtocol::messageAnswer(QJsonDocument(outcome).toJson(QJsonDocument::Compact)));
    // Signed out here whatever the Panel said: the interface goes, and the profile's state
    // with its keys.
    if (live(generation) && m_status != LinkProtocol::disconnected) {
        setStatus(LinkProtocol::disconnecting);
        tearDown();
    }
    m_store.forget(profile);
    m_state = {};
    m_map.reset();
    log(QStringLiteral("forgot profile %1").arg(profile.isEmpty() ? QStringLiteral("(default)") : profile));
}

QByteArray TunnelEngine::statusDocument()
{
    StatusBuilder::Input input;
    input.running = m_status == LinkProtocol::connected;
    input.signedIn = !m_state.value(key("device_token")).toString().isEmpty();
    input.allowIncoming = m_state.value(key("allow_incoming")).toBool();
    input.map = m_map;
    input.stats = m_backend->peerStats();
    // The user gets one general sentence here; the precise problem is in the log.
    if (!m_panelProblem.isEmpty())
        input.health << QStringLiteral("The Panel cannot be reached; the tunnel uses the last known Network.");
    if (m_status == LinkProtocol::reasserting)
        input.health << QStringLiteral("The tunnel is being brought up again.");
    return QJsonDocument(StatusBuilder::build(input)).toJson(QJsonDocument::Compact);
}
