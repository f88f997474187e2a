#include "snapshot/SampleData.h"

#include <QTimeZone>

#include "panel/PanelDefaults.h"

#include <QDateTime>

namespace {

using Device = EngineStatus::Device;
using Service = EngineStatus::Service;
using Connection = EngineStatus::Connection;

const QString homeDomain = QStringLiteral("lindqvist-home.lk.internal");
const QString partnerDomain = QStringLiteral("acme-production.lk.internal");
const QString labDomain = QStringLiteral("fieldlab.lk.internal");
const QString homeEmail = QStringLiteral("ada@lindqvist.example");
const QString userCode = QStringLiteral("KQFM-TRZW");

// The build's Panel, whatever the environment of the run says.
QString panelURL()
{
    QString url = PanelDefaults::builtInURL().toString();
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

QString connectPage()
{
    return panelURL() + QStringLiteral("/connect");
}

QDateTime homeCreated()
{
    return QDateTime::fromSecsSinceEpoch(1764590000, Qt::UTC);
}

Device device(const QString &name, const QString &domain, const QString &address, const QString &os, bool online,
              std::optional<Connection> connection, std::optional<QString> relay = std::nullopt)
{
    return Device{.name = name,
                  .dnsName = name + QLatin1Char('.') + domain,
                  .address = address,
                  .os = os,
                  .online = online,
                  .connection = connection,
                  .relay = std::move(relay)};
}

Service service(const QString &name, const QString &domain, const QString &address, bool web)
{
    const QString dnsName = name + QLatin1Char('.') + domain;
    return Service{.name = name,
                   .dnsName = dnsName,
                   .address = address,
                   .kind = web ? QStringLiteral("web") : QStringLiteral("tcp"),
                   .url = web ? std::optional<QString>(QStringLiteral("http://") + dnsName) : std::nullopt};
}

// A running, signed-in engine on this computer for the Account's Network, with no Devices yet.
EngineStatus statusFor(const Account &account)
{
    const QString domain = *account.network;
    return EngineStatus{
        .state = QStringLiteral("Running"),
        .signedIn = true,
        .allowIncoming = false,
        .networkDomain = domain,
        .member = EngineStatus::Member{.name = *account.memberName, .email = *account.memberEmail},
        .self = device(SampleData::deviceName(), domain, account.address.value_or(QString()), QStringLiteral("linux"), true,
                       std::nullopt),
    };
}

} // namespace

QString SampleData::memberName()
{
    return QStringLiteral("Ada Lindqvist");
}

QString SampleData::deviceName()
{
    return QStringLiteral("ada-thinkpad");
}

SignInStart SampleData::prefilledStart()
{
    SignInStart start = typedStart();
    start.verificationURIComplete = connectPage() + QStringLiteral("#code=") + userCode;
    return start;
}

SignInStart SampleData::typedStart()
{
    return SignInStart{.deviceCode = QString(),
                       .userCode = userCode,
                       .verificationURL = connectPage(),
                       .verificationURIComplete = std::nullopt,
                       .expiresAt = codeExpiry(),
                       .interval = 5};
}

QDateTime SampleData::codeExpiry()
{
    return QDateTime(QDate(2026, 5, 4), QTime(10, 15), Qt::UTC);
}

QDateTime SampleData::codeShownAt()
{
    // 9 minutes 41 seconds before the code expires.
    return codeExpiry().addSecs(-(9 * 60 + 41));
}

Account SampleData::homeAccount()
{
    return Account{.id = QStringLiteral("6f1c3e2a-8b4d-4c1e-9a57-2d8e0f3b7c91"),
                   .panelURL = panelURL(),
                   .deviceID = QStringLiteral("nd-7Kq2mW"),
                   .deviceToken = QString(),
                   .managedBy = std::nullopt,
                   .network = homeDomain,
                   .memberName = memberName(),
                   .memberEmail = homeEmail,
                   .deviceName = deviceName(),
                   .address = QStringLiteral("100.64.0.7"),
                   .created = homeCreated(),
                   .ownState = false};
}

Account SampleData::partnerAccount()
{
    return Account{.id = QStringLiteral("b3e94d10-2f6a-4e8b-8c3d-71a5f0e29b46"),
                   .panelURL = panelURL(),
                   .deviceID = QStringLiteral("nd-P4x9rT"),
                   .deviceToken = QString(),
                   .managedBy = QStringLiteral("gridwell"),
                   .network = partnerDomain,
                   .memberName = memberName(),
                   .memberEmail = QStringLiteral("ada.lindqvist@acme.example"),
                   .deviceName = deviceName(),
                   .address = QStringLiteral("100.64.0.4"),
                   .created = homeCreated().addSecs(60),
                   .ownState = true};
}

Account SampleData::labAccount()
{
    return Account{.id = QStringLiteral("0d72a8c5-94e1-4b3f-a6d2-5e8c1f7b30a4"),
                   .panelURL = panelURL(),
                   .deviceID = QStringLiteral("nd-L2c8vN"),
                   .deviceToken = QString(),
                   .managedBy = std::nullopt,
                   .network = labDomain,
                   .memberName = memberName(),
                   .memberEmail = homeEmail,
                   .deviceName = std::nullopt,
                   .address = std::nullopt,
                   .created = homeCreated().addSecs(120),
                   .ownState = true};
}

QList<Account> SampleData::oneAccountList()
{
    return {homeAccount()};
}

QList<Account> SampleData::threeAccountList()
{
    return {homeAccount(), partnerAccount(), labAccount()};
}

EngineStatus SampleData::homeStatus()
{
    EngineStatus status = statusFor(homeAccount());
    const QString &d = homeDomain;
    status.devices = {
        device(QStringLiteral("nas"), d, QStringLiteral("100.64.0.2"), QStringLiteral("linux"), true, Connection::direct),
        device(QStringLiteral("homeserver"), d, QStringLiteral("100.64.0.3"), QStringLiteral("linux"), true, Connection::relayed,
               QStringLiteral("eu1")),
        device(QStringLiteral("ada-phone"), d, QStringLiteral("100.64.0.5"), QStringLiteral("iOS"), true, Connection::direct),
        device(QStringLiteral("build-box"), d, QStringLiteral("100.64.0.6"), QStringLiteral("linux"), false, std::nullopt),
    };
    status.services = {
        service(QStringLiteral("photos"), d, QStringLiteral("100.64.0.2"), true),
        service(QStringLiteral("wiki"), d, QStringLiteral("100.64.0.3"), true),
        service(QStringLiteral("backup-sync"), d, QStringLiteral("100.96.0.12"), false),
    };
    return status;
}

EngineStatus SampleData::busyStatus()
{
    EngineStatus status = homeStatus();
    const QString &d = homeDomain;
    status.devices += {
        device(QStringLiteral("printer"), d, QStringLiteral("100.64.0.8"), QStringLiteral("linux"), false, std::nullopt),
        device(QStringLiteral("runner-1"), d, QStringLiteral("100.64.0.9"), QStringLiteral("linux"), true, Connection::direct),
        device(QStringLiteral("runner-2"), d, QStringLiteral("100.64.0.10"), QStringLiteral("linux"), true, Connection::direct),
        device(QStringLiteral("media"), d, QStringLiteral("100.64.0.11"), QStringLiteral("linux"), true, Connection::relayed),
        device(QStringLiteral("ada-laptop"), d, QStringLiteral("100.64.0.12"), QStringLiteral("windows"), true, Connection::direct),
        device(QStringLiteral("db"), d, QStringLiteral("100.64.0.13"), QStringLiteral("linux"), true, Connection::direct),
        device(QStringLiteral("backup"), d, QStringLiteral("100.64.0.14"), QStringLiteral("linux"), true, Connection::relayed),
        device(QStringLiteral("edge"), d, QStringLiteral("100.64.0.15"), QStringLiteral("linux"), true, Connection::direct),
    };
    status.services.insert(1, service(QStringLiteral("ci"), d, QStringLiteral("100.64.0.6"), true));
    status.services += {
        service(QStringLiteral("jellyfin"), d, QStringLiteral("100.64.0.11"), true),
        service(QStringLiteral("grafana"), d, QStringLiteral("100.64.0.3"), true),
        service(QStringLiteral("postgres"), d, QStringLiteral("100.96.0.20"), false),
    };
    return status;
}

EngineStatus SampleData::partnerStatus()
{
    EngineStatus status = statusFor(partnerAccount());
    const QString &d = partnerDomain;
    status.devices = {
        device(QStringLiteral("app-1"), d, QStringLiteral("100.64.0.21"), QStringLiteral("linux"), true, Connection::direct),
        device(QStringLiteral("app-2"), d, QStringLiteral("100.64.0.22"), QStringLiteral("linux"), true, Connection::direct),
        device(QStringLiteral("db-1"), d, QStringLiteral("100.64.0.23"), QStringLiteral("linux"), true, Connection::relayed,
               QStringLiteral("eu1")),
    };
    status.services = {
        service(QStringLiteral("dashboard"), d, QStringLiteral("100.64.0.21"), true),
        service(QStringLiteral("queue"), d, QStringLiteral("100.96.0.31"), false),
    };
    return status;
}

EngineStatus SampleData::emptyStatus()
{
    EngineStatus status = homeStatus();
    status.devices.clear();
    status.services.clear();
    return status;
}

Account SampleData::longNamesAccount()
{
    Account account = homeAccount();
    account.network = QStringLiteral("lindqvist-family-home-network-north") + QStringLiteral(".lk.internal");
    account.memberEmail = QStringLiteral("ada.margareta.lindqvist-holmberg@examples.org");
    return account;
}

EngineStatus SampleData::longNamesStatus()
{
    const Account account = longNamesAccount();
    EngineStatus status = statusFor(account);
    const EngineStatus home = homeStatus();
    const QString d = *account.network;
    status.devices = home.devices;
    status.services = home.services;
    status.devices[0].name = QStringLiteral("network-attached-storage-cellar1");
    status.devices[1].name = QStringLiteral("home-server-in-the-attic-cupboard1");
    status.services[0].name = QStringLiteral("family-photo-library-and-archive-01");
    for (Device &each : status.devices)
        each.dnsName = each.name + QLatin1Char('.') + d;
    for (Service &each : status.services) {
        each.dnsName = each.name + QLatin1Char('.') + d;
        if (each.url)
            each.url = QStringLiteral("http://") + each.dnsName;
    }
    return status;
}
