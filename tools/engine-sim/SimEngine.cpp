#include "SimEngine.h"

#include "PanelRemoval.h"
#include "PrivateFolder.h"

#include <QDateTime>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <cstdio>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int connectDelayMs = 300;
constexpr int disconnectDelayMs = 200;
constexpr int networkTimeoutMs = 2000;
constexpr qsizetype maxRecords = 200;

using LinkProtocol::ok;
using LinkProtocol::refused;

bool isLoopback(const QUrl &url)
{
    const QString host = url.host();
    return host == u"127.0.0.1" || host == u"localhost" || host == u"::1";
}

} // namespace

SimEngine::SimEngine(QString stateDir, SimSwitches switches, QString shortVersion, QString bundleVersion, QObject *parent)
    : LinkEngine(parent)
    , m_stateDir(std::move(stateDir))
    , m_switches(std::move(switches))
    , m_shortVersion(std::move(shortVersion))
    , m_bundleVersion(std::move(bundleVersion))
    , m_network(new QNetworkAccessManager(this))
{
    m_transition.setSingleShot(true);
}

bool SimEngine::prepare(QString *error)
{
    if (!PrivateFolder::use(m_stateDir, error) || !PrivateFolder::use(m_stateDir + QStringLiteral("/profiles"), error))
        return false;
    QFile pids(m_stateDir + QStringLiteral("/pids"));
    if (pids.open(QIODevice::Append)) {
        pids.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        pids.write(QByteArray::number(qint64(::getpid())) + '\n');
    }
    return true;
}

void SimEngine::log(const QString &line) const
{
    QFile file(m_stateDir + QStringLiteral("/engine.log"));
    if (!file.open(QIODevice::Append))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QStringLiteral("%1 [%2] %3\n")
                   .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))
                   .arg(::getpid())
                   .arg(line)
                   .toUtf8());
}

bool SimEngine::writePrivateFile(const QString &path, const QByteArray &contents) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(contents);
    return file.commit();
}

void SimEngine::crashIfAsked(const QString &name) const
{
    if (m_switches.crashOn.isEmpty() || m_switches.crashOn != name)
        return;
    log(QStringLiteral("crashing on \"%1\" as asked").arg(name));
    ::kill(::getpid(), SIGKILL);
}

void SimEngine::hangIfAsked(const QString &name)
{
    if (m_switches.hangOn.isEmpty() || m_switches.hangOn != name)
        return;
    // Once: after SIGCONT the engine carries on with this request and the ones that queued up.
    m_switches.hangOn.clear();
    log(QStringLiteral("hanging on \"%1\" as asked (SIGSTOP)").arg(name));
    ::raise(SIGSTOP);
    log(QStringLiteral("resumed after hanging on \"%1\"").arg(name));
}

QJsonObject SimEngine::hello() const
{
    return LinkProtocol::hello(QStringLiteral("engine-sim"), m_shortVersion, m_bundleVersion, !m_switches.needsApproval,
                               m_status, {m_profile, m_device}, m_switches.protocol);
}

void SimEngine::handle(const QString &op, const QJsonObject &request, const Reply &reply)
{
    m_counts[op] += 1;
    crashIfAsked(op);
    hangIfAsked(op);
    if (op == u"hello") {
        answerHello(reply);
    } else if (op == u"start") {
        if (m_switches.startAnswerDelayMs > 0) {
            // Busy elsewhere: the start is taken up late, as a whole.
            QTimer::singleShot(m_switches.startAnswerDelayMs, this, [this, request, reply] { start(request, reply); });
        } else {
            start(request, reply);
        }
    } else if (op == u"stop") {
        stop(reply);
    } else if (op == u"message") {
        message(request, reply);
    } else if (op == u"quit") {
        log(QStringLiteral("quitting as asked"));
        reply(ok());
        emit quitRequested();
    } else if (op == u"sim") {
        sim(request, reply);
    } else {
        m_counts[op] -= 1;
        reply(refused(QStringLiteral("unknown request \"%1\"").arg(op.left(64))));
    }
}

void SimEngine::answerHello(const Reply &reply)
{
    if (!m_switches.refuseHello.isEmpty()) {
        reply(refused(m_switches.refuseHello));
        return;
    }
    if (m_switches.helloDelayMs <= 0) {
        reply(hello());
        return;
    }
    // The greeting tells where the engine stands when it is finally answered.
    QTimer::singleShot(m_switches.helloDelayMs, this, [this, reply] { reply(hello()); });
}

void SimEngine::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    log(QStringLiteral("status %1").arg(int(status)));
    const QJsonObject change = LinkProtocol::statusEvent(status, {m_profile, m_device});
    if (m_switches.statusEventDelayMs <= 0) {
        emit event(change);
        return;
    }
    // Late, but in order: every change waits equally long.
    QTimer::singleShot(m_switches.statusEventDelayMs, this, [this, change] { emit event(change); });
}

void SimEngine::shutDown()
{
    m_transition.stop();
    m_transition.disconnect();
    setStatus(disconnected);
}

// --- profiles -------------------------------------------------------------------------------

QString SimEngine::profilePath(const QString &profile) const
{
    if (profile.isEmpty())
        return m_stateDir + QStringLiteral("/default.json");
    return m_stateDir + QStringLiteral("/profiles/") + profile + QStringLiteral(".json");
}

QJsonObject SimEngine::loadProfile() const
{
    QFile file(profilePath(m_profile));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void SimEngine::saveProfile(const QJsonObject &state) const
{
    writePrivateFile(profilePath(m_profile), QJsonDocument(state).toJson(QJsonDocument::Indented));
}

void SimEngine::forgetProfile(const QString &profile) const
{
    QFile::remove(profilePath(profile));
    log(QStringLiteral("forgot profile %1").arg(profile.isEmpty() ? QStringLiteral("(default)") : profile));
}

void SimEngine::pruneProfiles(const QStringList &keep) const
{
    const QDir folder(m_stateDir + QStringLiteral("/profiles"));
    for (const QString &file : folder.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        const QString name = file.chopped(5);
        if (name != m_profile && !keep.contains(name))
            forgetProfile(name);
    }
}

void SimEngine::record(const QString &list, const QJsonObject &entry) const
{
    const QString path = m_stateDir + QStringLiteral("/received.json");
    QJsonObject received;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        received = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonArray entries = received.value(list).toArray();
    entries.append(entry);
    while (entries.size() > maxRecords)
        entries.removeFirst();
    received.insert(list, entries);
    // Replaced whole (never seen half-written), but without the flush to disk that profile
    // state gets: this record is for tests and is written on every message.
    const QString next = path + QStringLiteral(".next");
    QFile out(next);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(QJsonDocument(received).toJson(QJsonDocument::Indented));
    out.close();
    ::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData());
}

// --- requests -------------------------------------------------------------------------------

void SimEngine::start(const QJsonObject &request, const Reply &reply)
{
    QJsonObject options;
    if (const auto problem = LinkProtocol::optionsProblem(request, &options)) {
        reply(refused(*problem));
        return;
    }
    if (m_switches.needsApproval) {
        reply(refused(QStringLiteral("engine-sim has not been granted its privilege yet")));
        return;
    }
    if (!m_switches.refuseStart.isEmpty()) {
        reply(refused(m_switches.refuseStart));
        return;
    }
    if (m_status != disconnected) {
        reply(refused(QStringLiteral("The tunnel is already running.")));
        return;
    }
    const QString profile = options.value(QStringLiteral("profile")).toString();
    const bool signOut = options.value(QStringLiteral("sign_out")) == QJsonValue(QStringLiteral("1"));
    const bool forget = options.value(QStringLiteral("forget")) == QJsonValue(QStringLiteral("1"));

    record(QStringLiteral("starts"), options);
    m_profile = profile;
    const QStringList keep = options.value(QStringLiteral("profiles")).toString().split(u',', Qt::SkipEmptyParts);
    pruneProfiles(keep);

    QJsonObject state = loadProfile();
    for (const QString &key : {QStringLiteral("panel_url"), QStringLiteral("device_id"), QStringLiteral("device_token"),
                              QStringLiteral("hostname"), QStringLiteral("coordinator_url"), QStringLiteral("auth_key")}) {
        if (options.contains(key))
            state.insert(key, options.value(key));
    }
    state.insert(QStringLiteral("signed_in"), !state.value(QStringLiteral("device_token")).toString().isEmpty());
    if (!state.contains(QStringLiteral("allow_incoming")))
        state.insert(QStringLiteral("allow_incoming"), false);
    QStringList keys = options.keys();
    log(QStringLiteral("start profile=%1 options=%2")
            .arg(profile.isEmpty() ? QStringLiteral("(default)") : profile, keys.join(u',')));

    m_device = state.value(QStringLiteral("device_id")).toString();
    m_signingOut = signOut;
    if (signOut) {
        // Sign the device out, drop the profile when asked, then stop by itself.
        state.remove(QStringLiteral("device_token"));
        state.remove(QStringLiteral("auth_key"));
        state.insert(QStringLiteral("signed_in"), false);
    }
    if (signOut && forget)
        forgetProfile(profile);
    else
        saveProfile(state);

    reply(ok());
    setStatus(connecting);
    m_transition.disconnect();
    connect(&m_transition, &QTimer::timeout, this, [this] {
        if (!m_signingOut) {
            setStatus(connected);
            return;
        }
        setStatus(disconnecting);
        m_transition.disconnect();
        connect(&m_transition, &QTimer::timeout, this, [this] { setStatus(disconnected); });
        m_transition.start(disconnectDelayMs);
    });
    m_transition.start(connectDelayMs);
}

void SimEngine::stop(const Reply &reply)
{
    reply(ok());
    if (m_switches.neverStop) {
        log(QStringLiteral("ignoring stop as asked"));
        return;
    }
    if (m_status == disconnected || m_status == disconnecting)
        return;
    m_transition.stop();
    setStatus(disconnecting);
    m_transition.disconnect();
    connect(&m_transition, &QTimer::timeout, this, [this] { setStatus(disconnected); });
    m_transition.start(disconnectDelayMs);
}

void SimEngine::message(const QJsonObject &request, const Reply &reply)
{
    const auto decoded = LinkProtocol::providerMessage(request);
    if (!decoded) {
        reply(refused(QStringLiteral("\"data\" must be base64 text")));
        return;
    }
    const QJsonObject message = *decoded;
    const QString cmd = message.value(QStringLiteral("cmd")).toString();
    crashIfAsked(cmd);
    hangIfAsked(cmd);
    record(QStringLiteral("messages"), message.isEmpty() ? QJsonObject{{QStringLiteral("unreadable"), true}} : message);
    if (m_status != connecting && m_status != connected) {
        reply(ok()); // the tunnel does not run: no reply
        return;
    }
    QPointer<SimEngine> self(this);
    const int delay = cmd == u"status" && m_switches.statusReplyDelayMs > 0 ? m_switches.statusReplyDelayMs : m_switches.replyDelayMs;
    answerMessage(message, [self, reply, delay](std::optional<QByteArray> bytes) {
        const QJsonObject answer = LinkProtocol::messageAnswer(bytes);
        if (delay <= 0 || !self)
            reply(answer);
        else
            QTimer::singleShot(delay, self, [reply, answer] { reply(answer); });
    });
}

void SimEngine::answerMessage(const QJsonObject &message, const std::function<void(std::optional<QByteArray>)> &done)
{
    const QString cmd = message.value(QStringLiteral("cmd")).toString();
    if (cmd == u"status") {
        if (m_switches.garbageStatus) {
            done(QByteArrayLiteral("{\"state\": \"Running\", \"signed_in\": \"yes\", garbage"));
            return;
        }
        buildStatus([done](QByteArray document) { done(document); });
        return;
    }
    QJsonObject state = loadProfile();
    if (cmd == u"token") {
        for (const QString &key : {QStringLiteral("panel_url"), QStringLiteral("device_id"), QStringLiteral("device_token")}) {
            if (message.value(key).isString())
                state.insert(key, message.value(key));
        }
        state.insert(QStringLiteral("signed_in"), !state.value(QStringLiteral("device_token")).toString().isEmpty());
        saveProfile(state);
        m_device = state.value(QStringLiteral("device_id")).toString();
        log(QStringLiteral("took new credentials"));
        done(std::nullopt);
    } else if (cmd == u"allow_incoming") {
        if (message.value(QStringLiteral("allow")).isBool()) {
            state.insert(QStringLiteral("allow_incoming"), message.value(QStringLiteral("allow")));
            saveProfile(state);
        }
        done(std::nullopt);
    } else if (cmd == u"sign_out") {
        const QUrl panel(state.value(QStringLiteral("panel_url")).toString());
        const QString deviceToken = state.value(QStringLiteral("device_token")).toString();
        // Signed out here whatever the Panel says: the application forgets the Account either way.
        state.remove(QStringLiteral("device_token"));
        state.remove(QStringLiteral("auth_key"));
        state.insert(QStringLiteral("signed_in"), false);
        saveProfile(state);
        log(QStringLiteral("signed the device out"));
        if (m_switches.signOutReply) {
            done(*m_switches.signOutReply);
            return;
        }
        const auto answer = [this, done](const QString &problem) {
            if (problem.isEmpty()) {
                done(QByteArrayLiteral("{\"ok\":true}"));
                return;
            }
            log(QStringLiteral("the sign-out is not confirmed: %1").arg(problem));
            done(QJsonDocument(refused(problem)).toJson(QJsonDocument::Compact));
        };
        if (deviceToken.isEmpty()) {
            answer(QStringLiteral("this device is not signed in"));
            return;
        }
        // A Panel out of engine-sim's reach (not a local one) is taken to have removed the device.
        if (!PanelRemoval::isLocalPanel(panel)) {
            answer(QString());
            return;
        }
        PanelRemoval::remove(m_network, this, panel, deviceToken, answer);
    } else {
        done(std::nullopt);
    }
}

QJsonObject SimEngine::fixedNetwork() const
{
    const auto device = [](const char *name, const char *dns, const char *address, const char *os, bool online,
                           const char *connection) {
        QJsonObject object{{QStringLiteral("name"), QString::fromUtf8(name)},
                           {QStringLiteral("dns_name"), QString::fromUtf8(dns)},
                           {QStringLiteral("address"), QString::fromUtf8(address)},
                           {QStringLiteral("os"), QString::fromUtf8(os)},
                           {QStringLiteral("online"), online}};
        if (connection)
            object.insert(QStringLiteral("connection"), QString::fromUtf8(connection));
        return object;
    };
    return {
        {QStringLiteral("network_domain"), QStringLiteral("sim.lk.internal")},
        {QStringLiteral("member"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Sam Sim")},
                                               {QStringLiteral("email"), QStringLiteral("sam@sim.example")}}},
        {QStringLiteral("self"), device("engine-sim", "this.sim.lk.internal", "100.64.0.1", "linux", true, nullptr)},
        {QStringLiteral("devices"), QJsonArray{device("build-box", "build-box.sim.lk.internal", "100.64.0.2", "linux", true, "direct"),
                                               device("old-laptop", "old-laptop.sim.lk.internal", "100.64.0.3", "windows", false, nullptr)}},
        {QStringLiteral("services"),
         QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("wiki")},
                                {QStringLiteral("dns_name"), QStringLiteral("build-box.sim.lk.internal")},
                                {QStringLiteral("address"), QStringLiteral("100.64.0.2")},
                                {QStringLiteral("kind"), QStringLiteral("http")},
                                {QStringLiteral("url"), QStringLiteral("http://build-box.sim.lk.internal")}},
                    QJsonObject{{QStringLiteral("name"), QStringLiteral("backup")},
                                {QStringLiteral("dns_name"), QStringLiteral("old-laptop.sim.lk.internal")},
                                {QStringLiteral("address"), QStringLiteral("100.64.0.3")},
                                {QStringLiteral("kind"), QStringLiteral("ssh")}}}},
    };
}

void SimEngine::buildStatus(const std::function<void(QByteArray)> &done)
{
    const QJsonObject state = loadProfile();
    const Status status = m_status;
    const auto finish = [state, status, done](QJsonObject document) {
        document.insert(QStringLiteral("state"), status == connected ? QStringLiteral("Running") : QStringLiteral("Starting"));
        document.insert(QStringLiteral("signed_in"), state.value(QStringLiteral("signed_in")).toBool());
        document.insert(QStringLiteral("allow_incoming"), state.value(QStringLiteral("allow_incoming")).toBool());
        if (!document.value(QStringLiteral("devices")).isArray())
            document.insert(QStringLiteral("devices"), QJsonArray());
        if (!document.value(QStringLiteral("services")).isArray())
            document.insert(QStringLiteral("services"), QJsonArray());
        // A Network read from panel-sim lists the other Devices only; this computer's own record
        // is the engine's to add.
        if (!document.value(QStringLiteral("self")).isObject()) {
            // Each device its own address, as a real Network gives it: a status of one Account's
            // tunnel is then told apart from another's.
            const QByteArray digest = QCryptographicHash::hash(state.value(QStringLiteral("device_id")).toString().toUtf8(),
                                                               QCryptographicHash::Sha256);
            const QString address = QStringLiteral("100.64.%1.%2").arg(quint8(digest.at(0))).arg(quint8(digest.at(1)) | 1);
            document.insert(QStringLiteral("self"), QJsonObject{{QStringLiteral("name"), QStringLiteral("engine-sim")},
                                                                {QStringLiteral("dns_name"), QString()},
                                                                {QStringLiteral("address"), address},
                                                                {QStringLiteral("os"), QStringLiteral("linux")},
                                                                {QStringLiteral("online"), true}});
        }
        const QString hostname = state.value(QStringLiteral("hostname")).toString();
        if (!hostname.isEmpty() && document.value(QStringLiteral("self")).isObject()) {
            QJsonObject self = document.value(QStringLiteral("self")).toObject();
            self.insert(QStringLiteral("name"), hostname);
            document.insert(QStringLiteral("self"), self);
        }
        done(QJsonDocument(document).toJson(QJsonDocument::Compact));
    };

    // The Network comes from panel-sim when the profile's Panel is a local one that serves it.
    const QUrl panel(state.value(QStringLiteral("panel_url")).toString());
    if (!panel.isValid() || panel.scheme() != u"http" || !isLoopback(panel)) {
        finish(fixedNetwork());
        return;
    }
    QUrl url = panel;
    url.setPath(url.path().chopped(url.path().endsWith(u'/') ? 1 : 0) + QStringLiteral("/sim/network"));
    QNetworkRequest request(url);
    request.setTransferTimeout(networkTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    const QJsonObject fallback = fixedNetwork();
    connect(reply, &QNetworkReply::finished, this, [reply, finish, fallback] {
        reply->deleteLater();
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
        const bool good = reply->error() == QNetworkReply::NoError && document.isObject();
        finish(good ? document.object() : fallback);
    });
}

void SimEngine::sim(const QJsonObject &request, const Reply &reply)
{
    if (request.value(QStringLiteral("set")).isObject()) {
        const bool hadPrivilege = !m_switches.needsApproval;
        QString error;
        if (!m_switches.merge(request.value(QStringLiteral("set")).toObject(), &error)) {
            reply(refused(error));
            return;
        }
        log(QStringLiteral("switches changed"));
        // Losing the privilege is told as a real engine tells it (the tunnel stays as it is).
        if (hadPrivilege && m_switches.needsApproval)
            emit event({{QStringLiteral("event"), QStringLiteral("state")}, {QStringLiteral("state"), QStringLiteral("needsApproval")}});
    }
    if (request.value(QStringLiteral("grant")) == QJsonValue(true) && m_switches.needsApproval) {
        m_switches.needsApproval = false;
        log(QStringLiteral("privilege granted"));
        emit event(LinkProtocol::stateEvent(true));
    }
    if (request.value(QStringLiteral("raw")).isString()) {
        const int repeat = request.value(QStringLiteral("raw_repeat")).toInt(1);
        if (repeat < 1 || repeat > 32 * 1024 * 1024) {
            reply(refused(QStringLiteral("\"raw_repeat\" must be between 1 and 33554432")));
            return;
        }
        reply(ok());
        emit rawBroadcast(request.value(QStringLiteral("raw")).toString().toUtf8().repeated(repeat));
        return;
    }
    QJsonObject counts;
    for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
        counts.insert(it.key(), it.value());
    reply(ok({{QStringLiteral("counts"), counts},
              {QStringLiteral("switches"), m_switches.toJson()},
              {QStringLiteral("status"), int(m_status)},
              {QStringLiteral("pid"), qint64(::getpid())}}));
}
