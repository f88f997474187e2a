// The Devices and Services stack as one row model: which rows a status makes (sections, empty
// lines, online-first order, offline Services, the cut at 5, duplicate ids), the signals an
// update emits (only what changed, rows keeping their identity), the "Copied" flags, and each
// role's value against what the row kit shows.
#include "QmlSmoke.h"
#include "engine/StatusEquality.h"
#include "panel/NetworkRows.h"
#include "ui/RowKit.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;
using Connection = EngineStatus::Connection;
using Devices = QList<EngineStatus::Device>;
using Services = QList<EngineStatus::Service>;

Q_DECLARE_METATYPE(std::optional<EngineStatus>)
Q_DECLARE_METATYPE(EngineStatus)

namespace {

QString addressOf(int n)
{
    return u"100.64.0.%1"_s.arg(n);
}

// Device n: "dev-n", reached directly while online, at 100.64.0.n.
EngineStatus::Device device(int n, bool online = true)
{
    EngineStatus::Device device{.name = u"dev-%1"_s.arg(n), .dnsName = u"dev-%1.example.net"_s.arg(n),
                                .address = addressOf(n), .os = u"linux"_s, .online = online};
    if (online)
        device.connection = Connection::direct;
    return device;
}

// Service n, hosted at Device n's address; it opens in the browser when `web`.
EngineStatus::Service service(int n, bool web = true)
{
    EngineStatus::Service service{.name = u"svc-%1"_s.arg(n), .dnsName = u"svc-%1.example.net"_s.arg(n),
                                  .address = addressOf(n), .kind = web ? u"web"_s : u"tcp"_s};
    if (web)
        service.url = u"https://svc-%1.example.net/"_s.arg(n);
    return service;
}

Devices devices(std::initializer_list<int> numbers)
{
    Devices list;
    for (const int n : numbers)
        list << device(n);
    return list;
}

Services services(std::initializer_list<int> numbers)
{
    Services list;
    for (const int n : numbers)
        list << service(n);
    return list;
}

EngineStatus status(Devices devices, Services services = {})
{
    return EngineStatus{.state = u"Running"_s, .signedIn = true, .devices = std::move(devices),
                        .services = std::move(services)};
}

QVariant role(const NetworkRows &rows, int row, NetworkRows::Role role)
{
    return rows.data(rows.index(row), role);
}

QStringList keys(const NetworkRows &rows)
{
    QStringList keys;
    for (int row = 0; row < rows.rowCount(); ++row)
        keys << role(rows, row, NetworkRows::KeyRole).toString();
    return keys;
}

// Every row as "key|title|detail" (with "|offline" and "|copied" when set).
QStringList lines(const NetworkRows &rows)
{
    QStringList lines;
    for (int row = 0; row < rows.rowCount(); ++row) {
        QString line = role(rows, row, NetworkRows::KeyRole).toString() + u'|'
            + role(rows, row, NetworkRows::TitleRole).toString() + u'|'
            + role(rows, row, NetworkRows::DetailRole).toString();
        if (role(rows, row, NetworkRows::OfflineRole).toBool())
            line += u"|offline"_s;
        if (role(rows, row, NetworkRows::CopiedRole).toBool())
            line += u"|copied"_s;
        lines << line;
    }
    return lines;
}

// Every role of every row, for comparing two models.
QList<QVariantList> everything(const NetworkRows &rows)
{
    QList<QVariantList> all;
    for (int row = 0; row < rows.rowCount(); ++row) {
        QVariantList values;
        for (int r = NetworkRows::KindRole; r <= NetworkRows::CopyKeyRole; ++r)
            values << role(rows, row, NetworkRows::Role(r));
        all << values;
    }
    return all;
}

// What the model told its views, in order.
class Recorder : public QObject
{
public:
    explicit Recorder(NetworkRows &rows)
    {
        connect(&rows, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
            log << u"insert %1-%2"_s.arg(first).arg(last);
            inserted += last - first + 1;
        });
        connect(&rows, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
            log << u"remove %1-%2"_s.arg(first).arg(last);
            removed += last - first + 1;
        });
        connect(&rows, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex &, int first, int last, const QModelIndex &, int to) {
                    log << u"move %1-%2 to %3"_s.arg(first).arg(last).arg(to);
                    moved += last - first + 1;
                });
        connect(&rows, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                    log << u"changed %1-%2"_s.arg(topLeft.row()).arg(bottomRight.row());
                    for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                        changedRows << row;
                    changedRoles << roles;
                });
        connect(&rows, &QAbstractItemModel::modelReset, this, [this] { log << u"reset"_s; });
        connect(&rows, &QAbstractItemModel::layoutChanged, this, [this] { log << u"layout"_s; });
    }

    void clear()
    {
        log.clear();
        inserted = removed = moved = 0;
        changedRows.clear();
        changedRoles.clear();
    }

    QStringList log;
    int inserted = 0;
    int removed = 0;
    int moved = 0;
    QList<int> changedRows;
    QList<QList<int>> changedRoles;
};

} // namespace

class NetworkRowsTest : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void roleValues();
    void updates_data();
    void updates();
    void updatesToldWhereTheyDiffer_data() { updates_data(); }
    void updatesToldWhereTheyDiffer();
    void rowsKeepTheirIdentity();
    void goingOnAndOffline_data();
    void goingOnAndOffline();
    void randomUpdatesMatchAFreshModel();
    void copiedFlags();
    void copiedSurvivesARefresh();
    void rowComponentsShowTheRoles();

private:
    void checkUpdate(bool toldWhereTheyDiffer);
};

void NetworkRowsTest::rows_data()
{
    QTest::addColumn<std::optional<EngineStatus>>("status");
    QTest::addColumn<bool>("hasConsole");
    QTest::addColumn<QStringList>("expected");

    const QString devicesHeader = u"header:devices|Devices|"_s;
    const QString noDevices = u"empty:devices|No other Devices yet. Add one from the console.|"_s;
    const QString servicesHeader = u"header:services|Services|"_s;
    const QString noServices = u"empty:services|No Services you can open yet.|"_s;
    const auto deviceLine = [](int n) { return u"device:dev-%1.example.net|dev-%1|"_s.arg(n); };
    const auto serviceLine = [](int n) { return u"service:svc-%1|svc-%1|"_s.arg(n); };

    QTest::newRow("no status") << std::optional<EngineStatus>() << true << QStringList();
    QTest::newRow("nothing in the Network")
        << std::optional(status({})) << true << QStringList{devicesHeader, noDevices, servicesHeader, noServices};

    QStringList five{u"header:devices|Devices|5 of 5 online"_s};
    for (int n = 1; n <= 5; ++n)
        five << deviceLine(n);
    QTest::newRow("5 Devices with a console: all")
        << std::optional(status(devices({1, 2, 3, 4, 5}))) << true << (five + QStringList{servicesHeader, noServices});

    QStringList six{u"header:devices|Devices|6 of 6 online"_s};
    for (int n = 1; n <= 5; ++n)
        six << deviceLine(n);
    QTest::newRow("6 Devices with a console: cut at 5")
        << std::optional(status(devices({1, 2, 3, 4, 5, 6}))) << true
        << (six + QStringList{u"showAll:devices|Show All 6 Devices\u2026|"_s, servicesHeader, noServices});
    QTest::newRow("6 Devices without a console: all")
        << std::optional(status(devices({1, 2, 3, 4, 5, 6}))) << false
        << (six + QStringList{deviceLine(6), servicesHeader, noServices});

    QStringList sixServices{devicesHeader, noDevices, servicesHeader};
    for (int n = 1; n <= 5; ++n)
        sixServices << serviceLine(n);
    QTest::newRow("6 Services with a console: cut at 5")
        << std::optional(status({}, services({1, 2, 3, 4, 5, 6}))) << true
        << (sixServices + QStringList{u"showAll:services|Show All 6 Services\u2026|"_s});
    QTest::newRow("6 Services without a console: all")
        << std::optional(status({}, services({1, 2, 3, 4, 5, 6}))) << false
        << (sixServices + QStringList{serviceLine(6)});

    // Offline A, online B, offline C, online D: B, D, A, C.
    QTest::newRow("online Devices first")
        << std::optional(status({device(1, false), device(2), device(3, false), device(4)})) << false
        << QStringList{u"header:devices|Devices|2 of 4 online"_s, deviceLine(2), deviceLine(4), deviceLine(1),
                       deviceLine(3), servicesHeader, noServices};

    // The cut takes the first 5 of the online-first order.
    QTest::newRow("the cut after online-first order")
        << std::optional(status({device(1, false), device(2, false), device(3), device(4), device(5), device(6),
                                 device(7)}))
        << true
        << QStringList{u"header:devices|Devices|5 of 7 online"_s, deviceLine(3), deviceLine(4), deviceLine(5),
                       deviceLine(6), deviceLine(7), u"showAll:devices|Show All 7 Devices\u2026|"_s, servicesHeader,
                       noServices};

    // A Service at an offline Device's address is listed last and shown offline, even when it
    // comes first in the document.
    QTest::newRow("Services of an offline Device last")
        << std::optional(status({device(1, false), device(2)}, services({1, 2, 3}))) << false
        << QStringList{u"header:devices|Devices|1 of 2 online"_s, deviceLine(2), deviceLine(1), servicesHeader,
                       serviceLine(2), serviceLine(3), serviceLine(1) + u"|offline"_s};

    // Two Devices without DNS names and with the same name share an id; a third is literally
    // named like the suffix the second would get. Keys stay unique.
    EngineStatus::Device plain{.name = u"nas"_s, .address = u"100.64.1.1"_s, .os = u"linux"_s, .online = true};
    EngineStatus::Device twin = plain;
    twin.address = u"100.64.1.2"_s;
    EngineStatus::Device lookalike{.name = u"nas#2"_s, .address = u"100.64.1.3"_s, .os = u"linux"_s, .online = true};
    QTest::newRow("repeated Device ids")
        << std::optional(status({lookalike, plain, twin})) << false
        << QStringList{u"header:devices|Devices|3 of 3 online"_s, u"device:nas#2|nas#2|"_s, u"device:nas|nas|"_s,
                       u"device:nas#3|nas|"_s, servicesHeader, noServices};
    QTest::newRow("repeated Service names")
        << std::optional(status({}, {service(1), service(1)})) << false
        << QStringList{devicesHeader, noDevices, servicesHeader, serviceLine(1), u"service:svc-1#2|svc-1|"_s};
}

void NetworkRowsTest::rows()
{
    QFETCH(std::optional<EngineStatus>, status);
    QFETCH(bool, hasConsole);
    QFETCH(QStringList, expected);

    NetworkRows rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    rows.setStatus(status, hasConsole);
    QCOMPARE(lines(rows), expected);
    const QStringList all = keys(rows);
    QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), rows.rowCount());
}

// Each role carries what the row components show, made by the same row-kit functions.
void NetworkRowsTest::roleValues()
{
    EngineStatus::Device relayed = device(1);
    relayed.connection = Connection::relayed;
    relayed.os = u"windows"_s;
    EngineStatus::Device unknownConnection = device(2);
    unknownConnection.connection.reset();
    const EngineStatus::Device offline = device(3, false);
    EngineStatus::Service web = service(1);
    EngineStatus::Service plain = service(2, false);
    EngineStatus::Service offlineService = service(3);
    EngineStatus::Service noDnsName = service(4);
    noDnsName.dnsName.clear();

    NetworkRows rows;
    rows.setStatus(status({relayed, unknownConnection, offline}, {web, plain, offlineService, noDnsName}), false);
    QCOMPARE(rows.rowCount(), 1 + 3 + 1 + 4);

    const auto check = [&](int row, const QVariantMap &expected) {
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const int r = rows.roleNames().key(it.key().toUtf8(), -1);
            QVERIFY2(r >= 0, qPrintable(it.key()));
            const QVariant value = rows.data(rows.index(row), r);
            QVERIFY2(value == it.value(), qPrintable(u"row %1 %2: %3, expected %4"_s.arg(row).arg(it.key(),
                                                          value.toString(), it.value().toString())));
        }
    };
    check(0, {{u"kind"_s, u"header"_s}, {u"key"_s, u"header:devices"_s}, {u"title"_s, u"Devices"_s},
              {u"detail"_s, u"2 of 3 online"_s}, {u"copyKey"_s, QString()}, {u"copied"_s, false}});
    check(1, {{u"kind"_s, u"device"_s}, {u"key"_s, u"device:dev-1.example.net"_s}, {u"title"_s, u"dev-1"_s},
              {u"address"_s, addressOf(1)}, {u"os"_s, u"windows"_s}, {u"online"_s, true},
              {u"connection"_s, RowKit::connectionText(relayed)}, {u"copyKey"_s, u"d:100.64.0.1"_s},
              {u"copied"_s, false}, {u"detail"_s, QString()}});
    QCOMPARE(role(rows, 1, NetworkRows::ConnectionRole).toString(), u"relayed"_s);
    check(2, {{u"kind"_s, u"device"_s}, {u"online"_s, true}, {u"connection"_s, QString()}});
    check(3, {{u"kind"_s, u"device"_s}, {u"title"_s, u"dev-3"_s}, {u"online"_s, false}, {u"connection"_s, QString()}});
    check(4, {{u"kind"_s, u"header"_s}, {u"key"_s, u"header:services"_s}, {u"title"_s, u"Services"_s},
              {u"detail"_s, QString()}});
    check(5, {{u"kind"_s, u"service"_s}, {u"key"_s, u"service:svc-1"_s}, {u"title"_s, u"svc-1"_s},
              {u"address"_s, addressOf(1)}, {u"openUrl"_s, RowKit::openURLText(web)}, {u"offline"_s, false},
              {u"copyKey"_s, u"s:svc-1"_s}});
    QCOMPARE(role(rows, 5, NetworkRows::OpenUrlRole).toString(), u"http://svc-1.example.net"_s);
    check(6, {{u"title"_s, u"svc-2"_s}, {u"openUrl"_s, QString()}, {u"offline"_s, false}});
    check(7, {{u"title"_s, u"svc-4"_s}, {u"openUrl"_s, u"http://svc-4"_s}, {u"offline"_s, false}});
    check(8, {{u"title"_s, u"svc-3"_s}, {u"openUrl"_s, RowKit::openURLText(offlineService)}, {u"offline"_s, true}});

    NetworkRows cut;
    cut.setStatus(status(devices({1, 2, 3, 4, 5, 6})), true);
    QCOMPARE(role(cut, 6, NetworkRows::KindRole).toString(), u"showAll"_s);
    QCOMPARE(role(cut, 6, NetworkRows::CopyKeyRole).toString(), QString());
    QCOMPARE(role(cut, 8, NetworkRows::KindRole).toString(), u"empty"_s);
    QCOMPARE(role(cut, 8, NetworkRows::KeyRole).toString(), u"empty:services"_s);
}

void NetworkRowsTest::updates_data()
{
    QTest::addColumn<std::optional<EngineStatus>>("before");
    QTest::addColumn<std::optional<EngineStatus>>("after");
    QTest::addColumn<bool>("hasConsole");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("moved");
    // Rows (after the update) that report dataChanged; each once.
    QTest::addColumn<QList<int>>("changed");

    const EngineStatus three = status(devices({1, 2, 3}), services({7, 8}));
    QTest::newRow("nothing changed") << std::optional(three) << std::optional(three) << false << 0 << 0 << 0
                                     << QList<int>{};

    EngineStatus relayed = three;
    relayed.devices[1].connection = Connection::relayed;
    QTest::newRow("one Device's connection") << std::optional(three) << std::optional(relayed) << false << 0 << 0
                                             << 0 << QList<int>{2};

    // Rows: header, dev-2, dev-3, dev-1 (moved from 1), then the Services.
    EngineStatus firstOffline = three;
    firstOffline.devices[0] = device(1, false);
    QTest::newRow("a Device goes offline") << std::optional(three) << std::optional(firstOffline) << false << 0 << 0
                                           << 1 << QList<int>{0, 3};
    QTest::newRow("a Device comes online") << std::optional(firstOffline) << std::optional(three) << false << 0 << 0
                                           << 1 << QList<int>{0, 1};

    EngineStatus renamed = three;
    renamed.devices[2].name = u"dev-3-renamed"_s; // same DNS name, so the same Device
    QTest::newRow("a Device renamed") << std::optional(three) << std::optional(renamed) << false << 0 << 0 << 0
                                      << QList<int>{3};

    QTest::newRow("a Device added") << std::optional(three)
                                    << std::optional(status(devices({1, 2, 3, 4}), services({7, 8}))) << false << 1
                                    << 0 << 0 << QList<int>{0};
    QTest::newRow("a Device removed") << std::optional(three)
                                      << std::optional(status(devices({1, 3}), services({7, 8}))) << false << 0 << 1
                                      << 0 << QList<int>{0};
    QTest::newRow("Devices reordered") << std::optional(three)
                                       << std::optional(status(devices({3, 1, 2}), services({7, 8}))) << false << 0
                                       << 0 << 1 << QList<int>{};

    // Service 1 lives at dev-1: both go last in their lists.
    const EngineStatus hosting = status(devices({1, 2, 3}), services({1, 2}));
    EngineStatus hostOffline = hosting;
    hostOffline.devices[0] = device(1, false);
    QTest::newRow("a Device's Services follow it offline")
        << std::optional(hosting) << std::optional(hostOffline) << false << 0 << 0 << 2 << QList<int>{0, 3, 6};

    QTest::newRow("first status") << std::optional<EngineStatus>() << std::optional(three) << false << 7 << 0 << 0
                                  << QList<int>{};
    QTest::newRow("status gone") << std::optional(three) << std::optional<EngineStatus>() << false << 0 << 7 << 0
                                 << QList<int>{};
    QTest::newRow("first Device") << std::optional(status({})) << std::optional(status(devices({1}))) << false << 1
                                  << 1 << 0 << QList<int>{0};

    // With a console: rows header, dev-1..dev-5 (, "Show All"), the Services' header and line.
    QTest::newRow("a sixth Device brings the cut")
        << std::optional(status(devices({1, 2, 3, 4, 5}))) << std::optional(status(devices({1, 2, 3, 4, 5, 6})))
        << true << 1 << 0 << 0 << QList<int>{0};
    QTest::newRow("a seventh Device changes the total only")
        << std::optional(status(devices({1, 2, 3, 4, 5, 6}))) << std::optional(status(devices({1, 2, 3, 4, 5, 6, 7})))
        << true << 0 << 0 << 0 << QList<int>{0, 6};
}

void NetworkRowsTest::updates()
{
    checkUpdate(false);
}

// The same updates applied as the panel applies the model's document, told where it differs from
// the one shown: the same signals, the same rows.
void NetworkRowsTest::updatesToldWhereTheyDiffer()
{
    checkUpdate(true);
}

void NetworkRowsTest::checkUpdate(bool toldWhereTheyDiffer)
{
    QFETCH(std::optional<EngineStatus>, before);
    QFETCH(std::optional<EngineStatus>, after);
    QFETCH(bool, hasConsole);
    QFETCH(int, inserted);
    QFETCH(int, removed);
    QFETCH(int, moved);
    QFETCH(QList<int>, changed);

    NetworkRows rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    rows.setStatus(before, hasConsole);
    Recorder recorder(rows);
    if (toldWhereTheyDiffer)
        rows.updateStatus(after, hasConsole, StatusEquality::differences(before, after));
    else
        rows.setStatus(after, hasConsole);

    const QString log = recorder.log.join(u", "_s);
    QVERIFY2(!recorder.log.contains(u"reset"_s) && !recorder.log.contains(u"layout"_s), qPrintable(log));
    QVERIFY2(recorder.inserted == inserted, qPrintable(log));
    QVERIFY2(recorder.removed == removed, qPrintable(log));
    QVERIFY2(recorder.moved == moved, qPrintable(log));
    QVERIFY2(recorder.changedRows == changed, qPrintable(log));

    // The result is what a model made from scratch shows.
    NetworkRows fresh;
    fresh.setStatus(after, hasConsole);
    QCOMPARE(everything(rows), everything(fresh));
}

// A row whose key stays is the same row to the view: a persistent index follows it through
// moves, inserts and removes around it, and one for a row that went becomes invalid.
void NetworkRowsTest::rowsKeepTheirIdentity()
{
    NetworkRows rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    rows.setStatus(status(devices({1, 2, 3, 4}), services({1, 2})), false);
    const QStringList before = keys(rows);
    QList<QPersistentModelIndex> held;
    for (int row = 0; row < rows.rowCount(); ++row)
        held << QPersistentModelIndex(rows.index(row));

    // dev-2 goes offline, dev-0 appears first, dev-3 leaves, Service 2 leaves.
    rows.setStatus(status({device(0), device(1), device(2, false), device(4)}, services({1})), false);
    QCOMPARE(keys(rows), (QStringList{u"header:devices"_s, u"device:dev-0.example.net"_s, u"device:dev-1.example.net"_s,
                                      u"device:dev-4.example.net"_s, u"device:dev-2.example.net"_s,
                                      u"header:services"_s, u"service:svc-1"_s}));
    for (int i = 0; i < held.size(); ++i) {
        const bool gone = before[i] == u"device:dev-3.example.net"_s || before[i] == u"service:svc-2"_s;
        QVERIFY2(held[i].isValid() != gone, qPrintable(before[i]));
        if (!gone)
            QCOMPARE(held[i].data(NetworkRows::KeyRole).toString(), before[i]);
    }
    QCOMPARE(held[2].data(NetworkRows::OnlineRole).toBool(), false); // dev-2, now offline
}

// Devices going on- and offline: only the rows that change place move (no rows come or go), the
// views hear consistent signals (the model tester, persistent indexes following their rows),
// dataChanged names exactly the rows that show other values, and the result is what a model made
// from scratch shows. Each case runs as a plain refresh and as one told where the status differs.
void NetworkRowsTest::goingOnAndOffline_data()
{
    QTest::addColumn<EngineStatus>("before");
    QTest::addColumn<EngineStatus>("after");
    QTest::addColumn<bool>("hasConsole");
    QTest::addColumn<int>("moved");
    QTest::addColumn<int>("inserted"); // (and as many removed)

    const auto offline = [](EngineStatus status, std::initializer_list<int> places) {
        for (const int i : places) {
            status.devices[i].online = false;
            status.devices[i].connection.reset();
        }
        return status;
    };
    const auto online = [](EngineStatus status, std::initializer_list<int> places) {
        for (const int i : places) {
            status.devices[i].online = true;
            status.devices[i].connection = Connection::direct;
        }
        return status;
    };

    // Rows: header, the Devices, the Services' header, its line or its Services.
    const EngineStatus five = status(devices({1, 2, 3, 4, 5}));
    QTest::newRow("one goes offline") << five << offline(five, {1}) << false << 1 << 0;
    QTest::newRow("one comes online") << offline(five, {1}) << five << false << 1 << 0;
    QTest::newRow("the first goes offline, listed last") << five << offline(five, {0}) << false << 1 << 0;
    QTest::newRow("the last online one goes offline, in its place") << five << offline(five, {4}) << false << 0 << 0;
    QTest::newRow("the last one comes online, listed first")
        << offline(five, {0, 1, 2, 3, 4}) << online(offline(five, {0, 1, 2, 3, 4}), {4}) << false << 1 << 0;
    QTest::newRow("the first online one goes offline behind the offline ones")
        << offline(five, {0, 1}) << offline(five, {0, 1, 2}) << false << 1 << 0;
    QTest::newRow("several at once")
        << offline(five, {3}) << online(offline(five, {0, 2}), {3}) << false << 3 << 0;
    // Every group keeps the status's order: nothing moves.
    QTest::newRow("all go offline") << five << offline(five, {0, 1, 2, 3, 4}) << false << 0 << 0;
    QTest::newRow("all come online") << offline(five, {0, 1, 2, 3, 4}) << five << false << 0 << 0;
    QTest::newRow("with a console, nothing cut") << five << offline(five, {1}) << true << 1 << 0;

    // dev-2 hosts svc-2 and svc-2b; both follow it to the end of the Services.
    Services hosted = services({1, 2, 3, 4});
    EngineStatus::Service second = service(2, false);
    second.name = u"svc-2b"_s;
    hosted.insert(2, second);
    const EngineStatus hosting = status(devices({1, 2, 3, 4}), hosted);
    QTest::newRow("its Services go offline too") << hosting << offline(hosting, {1}) << false << 3 << 0;
    QTest::newRow("its Services come online too") << offline(hosting, {1}) << hosting << false << 3 << 0;
    // dev-1 and dev-2 go offline, dev-4 comes online: the rows of dev-1, dev-2, svc-1, svc-2 and
    // svc-2b move. Only rows of entries that change group move, each once: those of dev-4 and
    // svc-4 are already in place, and svc-3's stays (though moving svc-3 and svc-4 instead of
    // the other three would be one move fewer).
    QTest::newRow("Services of several Devices")
        << offline(hosting, {3}) << online(offline(hosting, {0, 1}), {3}) << false << 5 << 0;

    // dev-9 shares dev-2's address: svc-2's address stays offline while either is.
    EngineStatus shared = hosting;
    EngineStatus::Device twin = device(9);
    twin.address = addressOf(2);
    shared.devices << twin;
    QTest::newRow("the second offline Device at an address")
        << offline(shared, {1}) << offline(shared, {1, 4}) << false << 1 << 0;
    QTest::newRow("the other offline Device at the address comes online")
        << offline(shared, {1, 4}) << offline(shared, {4}) << false << 1 << 0;
    QTest::newRow("the last offline Device at the address comes online")
        << offline(shared, {4}) << shared << false << 2 << 0;

    // A long list: the row travels past many others.
    Devices many;
    Services theirs;
    for (int n = 0; n < 60; ++n) {
        many << device(n, n % 7 != 0);
        theirs << service(n, n % 2 == 0);
    }
    const EngineStatus busy = status(many, theirs);
    QTest::newRow("far in a long list") << busy << offline(busy, {58}) << false << 2 << 0;
    QTest::newRow("back from far in a long list") << offline(busy, {1}) << busy << false << 2 << 0;

    // With a console and a cut list, which Devices are listed changes: dev-1 leaves the five
    // listed, dev-6 comes in.
    const EngineStatus six = status(devices({1, 2, 3, 4, 5, 6}));
    QTest::newRow("with a cut list") << six << offline(six, {0}) << true << 0 << 1;

    // Twins without DNS names: the suffix goes by listing order, so the twins' ids trade places.
    EngineStatus twins = status({device(1), device(2), device(3)});
    for (EngineStatus::Device &d : twins.devices) {
        d.dnsName.clear();
        d.name = u"twin"_s;
    }
    QTest::newRow("repeated ids") << twins << offline(twins, {0}) << false << 0 << 0;
}

void NetworkRowsTest::goingOnAndOffline()
{
    QFETCH(EngineStatus, before);
    QFETCH(EngineStatus, after);
    QFETCH(bool, hasConsole);
    QFETCH(int, moved);
    QFETCH(int, inserted);

    for (const bool toldWhereTheyDiffer : {false, true}) {
        NetworkRows rows;
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        rows.setCopied(u"d:%1"_s.arg(addressOf(2))); // a flag that must follow its row
        rows.setStatus(before, hasConsole);
        const QStringList keysBefore = keys(rows);
        const QList<QVariantList> valuesBefore = everything(rows);
        QList<QPersistentModelIndex> held;
        for (int row = 0; row < rows.rowCount(); ++row)
            held << QPersistentModelIndex(rows.index(row));

        Recorder recorder(rows);
        if (toldWhereTheyDiffer)
            rows.updateStatus(after, hasConsole, StatusEquality::differences(before, after));
        else
            rows.setStatus(after, hasConsole);
        const QString log = u"%1: %2"_s.arg(toldWhereTheyDiffer ? u"told"_s : u"plain"_s, recorder.log.join(u", "_s));

        QVERIFY2(!recorder.log.contains(u"reset"_s) && !recorder.log.contains(u"layout"_s), qPrintable(log));
        QVERIFY2(recorder.moved == moved, qPrintable(log));
        QVERIFY2(recorder.inserted == inserted && recorder.removed == inserted, qPrintable(log));

        NetworkRows fresh;
        fresh.setCopied(u"d:%1"_s.arg(addressOf(2)));
        fresh.setStatus(after, hasConsole);
        QCOMPARE(everything(rows), everything(fresh));

        // Every row that stayed is followed by its persistent index; those that went are gone.
        const QStringList keysAfter = keys(rows);
        const QList<QVariantList> valuesAfter = everything(rows);
        for (int i = 0; i < held.size(); ++i) {
            const bool stays = keysAfter.contains(keysBefore[i]);
            QVERIFY2(held[i].isValid() == stays, qPrintable(keysBefore[i]));
            if (stays)
                QCOMPARE(held[i].data(NetworkRows::KeyRole).toString(), keysBefore[i]);
        }
        // dataChanged names each row that stayed and shows other values, once, and no other.
        for (int row = 0; row < rows.rowCount(); ++row) {
            const qsizetype was = keysBefore.indexOf(keysAfter[row]);
            const bool differs = was >= 0 && valuesBefore[was] != valuesAfter[row];
            QVERIFY2(recorder.changedRows.count(row) == (differs ? 1 : 0),
                     qPrintable(u"%1 %2"_s.arg(keysAfter[row], log)));
        }
    }
}

// Random walks between statuses (Devices appearing, leaving, changing order, going on- and
// offline, changing values in place, the console coming and going): after every step the model holds exactly what a fresh
// model of that status holds, it never resets, and every row that stayed kept its identity.
void NetworkRowsTest::randomUpdatesMatchAFreshModel()
{
    QRandomGenerator random(20261216);
    NetworkRows rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    Recorder recorder(rows);

    std::optional<QString> copied;
    std::optional<EngineStatus> previous;
    bool lastConsole = false;
    for (int step = 0; step < 600; ++step) {
        std::optional<EngineStatus> next;
        if (previous && random.bounded(2) == 0) {
            // The same Devices and Services, a few of them changed: mostly values only, now and
            // then one going on- or offline or moving to another address.
            next = previous;
            for (int change = int(random.bounded(4)); change > 0; --change) {
                if (!next->devices.isEmpty() && random.bounded(2) == 0) {
                    EngineStatus::Device &d = next->devices[random.bounded(int(next->devices.size()))];
                    switch (random.bounded(6)) {
                    case 0: d.connection = d.connection == Connection::direct ? Connection::relayed : Connection::direct; break;
                    case 1: d.os = d.os == u"linux"_s ? u"windows"_s : u"linux"_s; break;
                    case 2: d.name += u"x"_s; break;
                    case 3: d.relay = u"eu1"_s; break;
                    case 4: d.address = addressOf(int(random.bounded(14))); break;
                    case 5: d.online = !d.online; break;
                    }
                } else if (!next->services.isEmpty()) {
                    EngineStatus::Service &s = next->services[random.bounded(int(next->services.size()))];
                    switch (random.bounded(4)) {
                    case 0: s.url = s.url ? std::nullopt : std::optional(u"https://example.net/"_s); break;
                    case 1: s.dnsName = s.dnsName.isEmpty() ? u"svc.example.net"_s : QString(); break;
                    case 2: s.kind = u"ssh"_s; break;
                    case 3: s.address = addressOf(int(random.bounded(14))); break;
                    }
                }
            }
        } else if (random.bounded(20) != 0) {
            Devices devices;
            Services services;
            QList<int> numbers;
            for (int n = 0; n < 14; ++n)
                numbers << n;
            std::shuffle(numbers.begin(), numbers.end(), random);
            const int deviceCount = random.bounded(13);
            for (int i = 0; i < deviceCount; ++i) {
                EngineStatus::Device d = device(numbers[i], random.bounded(3) != 0);
                if (random.bounded(8) == 0)
                    d.dnsName.clear(); // falls back to its name, possibly a repeated one
                if (random.bounded(8) == 0)
                    d.name = u"twin"_s;
                if (d.online && random.bounded(4) == 0)
                    d.connection = Connection::relayed;
                devices << d;
            }
            const int serviceCount = random.bounded(10);
            for (int i = 0; i < serviceCount; ++i)
                services << service(int(random.bounded(14)), random.bounded(2) == 0);
            next = status(devices, services);
        }
        const std::optional<EngineStatus> shown = std::exchange(previous, next);
        const bool hasConsole = random.bounded(8) == 0 ? !lastConsole : lastConsole;
        lastConsole = hasConsole;
        if (random.bounded(5) == 0) {
            copied = u"d:%1"_s.arg(addressOf(int(random.bounded(14))));
            rows.setCopied(copied);
        }

        const QStringList before = keys(rows);
        const QList<QVariantList> valuesBefore = everything(rows);
        QList<QPersistentModelIndex> held;
        for (int row = 0; row < rows.rowCount(); ++row)
            held << QPersistentModelIndex(rows.index(row));

        recorder.clear();
        // Every other step as the panel applies the model's document: told where it differs.
        if (step % 2)
            rows.updateStatus(next, hasConsole, StatusEquality::differences(shown, next));
        else
            rows.setStatus(next, hasConsole);

        // dataChanged names exactly the rows that stayed and show other values now.
        const QList<QVariantList> valuesAfter = everything(rows);
        const QStringList keysAfter = keys(rows);
        for (int row = 0; row < rows.rowCount(); ++row) {
            const qsizetype was = before.indexOf(keysAfter[row]);
            const bool differs = was >= 0 && valuesBefore[was] != valuesAfter[row];
            QVERIFY2(recorder.changedRows.contains(row) == differs,
                     qPrintable(u"step %1: %2 %3"_s.arg(step).arg(keysAfter[row], recorder.log.join(u", "_s))));
        }
        QCOMPARE(QSet<int>(recorder.changedRows.begin(), recorder.changedRows.end()).size(), recorder.changedRows.size());

        NetworkRows fresh;
        fresh.setCopied(copied);
        fresh.setStatus(next, hasConsole);
        QCOMPARE(everything(rows), everything(fresh));
        const QStringList after = keys(rows);
        QVERIFY2(!recorder.log.contains(u"reset"_s), qPrintable(u"step %1"_s.arg(step)));
        for (int i = 0; i < held.size(); ++i) {
            if (after.contains(before[i])) {
                QVERIFY2(held[i].isValid(), qPrintable(u"step %1: %2 lost"_s.arg(step).arg(before[i])));
                QCOMPARE(held[i].data(NetworkRows::KeyRole).toString(), before[i]);
            } else {
                QVERIFY2(!held[i].isValid(), qPrintable(u"step %1: %2 kept"_s.arg(step).arg(before[i])));
            }
        }
        QCOMPARE(QSet<QString>(after.begin(), after.end()).size(), after.size());
    }
}

void NetworkRowsTest::copiedFlags()
{
    NetworkRows rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Rows: header, dev-1, dev-2, header, svc-1 (opens in the browser), svc-2 (copies).
    rows.setStatus(status(devices({1, 2}), {service(1), service(2, false)}), false);
    Recorder recorder(rows);
    const auto copiedRows = [&] {
        QList<int> copied;
        for (int row = 0; row < rows.rowCount(); ++row) {
            if (role(rows, row, NetworkRows::CopiedRole).toBool())
                copied << row;
        }
        return copied;
    };

    rows.setCopied(u"d:100.64.0.2"_s);
    QCOMPARE(copiedRows(), QList<int>{2});
    QCOMPARE(recorder.log, QStringList{u"changed 2-2"_s});
    QCOMPARE(recorder.changedRoles, QList<QList<int>>{{NetworkRows::CopiedRole}});

    // The feedback moves: the old row clears, the new one shows it.
    recorder.clear();
    rows.setCopied(u"s:svc-2"_s);
    QCOMPARE(copiedRows(), QList<int>{5});
    QCOMPARE(recorder.changedRows, (QList<int>{2, 5}));

    // A Service that opens in the browser never shows "Copied".
    recorder.clear();
    rows.setCopied(u"s:svc-1"_s);
    QCOMPARE(copiedRows(), QList<int>{});
    QCOMPARE(recorder.changedRows, QList<int>{5});

    // This computer's key and a cleared one touch no row here.
    rows.setCopied(u"self"_s);
    recorder.clear();
    rows.setCopied(std::nullopt);
    rows.setCopied(u"self"_s);
    QCOMPARE(recorder.log, QStringList{});

    // The same key again is no change.
    rows.setCopied(u"d:100.64.0.1"_s);
    recorder.clear();
    rows.setCopied(u"d:100.64.0.1"_s);
    QCOMPARE(recorder.log, QStringList{});
    QCOMPARE(copiedRows(), QList<int>{1});
}

// The flag belongs to the copy key, not to a row: a refresh keeps it on the row, and a row that
// appears with the copied address shows it at once.
void NetworkRowsTest::copiedSurvivesARefresh()
{
    NetworkRows rows;
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    rows.setStatus(status(devices({1, 2})), false);
    rows.setCopied(u"d:100.64.0.3"_s);
    Recorder recorder(rows);

    rows.setStatus(status(devices({1, 2, 3})), false);
    QCOMPARE(role(rows, 3, NetworkRows::KeyRole).toString(), u"device:dev-3.example.net"_s);
    QVERIFY(role(rows, 3, NetworkRows::CopiedRole).toBool());

    recorder.clear();
    rows.setStatus(status(devices({3, 1, 2})), false);
    QVERIFY(role(rows, 1, NetworkRows::CopiedRole).toBool());
    QCOMPARE(recorder.changedRows, QList<int>{});

    rows.setCopied(std::nullopt);
    QVERIFY(!role(rows, 1, NetworkRows::CopiedRole).toBool());
}

// The roles, bound by name to the row kit's components as the panel binds them, show what they
// should, and follow a refresh and a copy (a change reported with the wrong roles would leave
// the component showing the old value).
void NetworkRowsTest::rowComponentsShowTheRoles()
{
    NetworkRows rows;
    EngineStatus::Device relayed = device(1);
    relayed.connection = Connection::relayed;
    Devices six{relayed};
    for (int n = 2; n <= 6; ++n)
        six << device(n);
    const EngineStatus before = status(six, {service(1), service(2, false)});
    rows.setStatus(before, true);

    QmlSmoke smoke;
    QQuickItem *list = smoke.loadQml(R"(
import QtQuick
import Brellow.Ui

Column {
    required property var rows
    width: 320
    Repeater {
        model: rows
        delegate: Loader {
            id: slot
            required property string kind
            required property string title
            required property string detail
            required property string address
            required property string os
            required property bool online
            required property string connection
            required property string openUrl
            required property bool offline
            required property bool copied
            width: 320
            sourceComponent: kind === "header" ? header : kind === "empty" ? empty
                : kind === "device" ? device : kind === "service" ? service : showAll

            Component { id: header; SectionHeader { title: slot.title; detail: slot.detail } }
            Component { id: empty; EmptyLine { text: slot.title } }
            Component {
                id: device
                DeviceRow {
                    name: slot.title; address: slot.address; os: slot.os; online: slot.online
                    connection: slot.connection; copied: slot.copied
                }
            }
            Component {
                id: service
                ServiceRow {
                    name: slot.title; address: slot.address; openUrl: slot.openUrl; offline: slot.offline
                    copied: slot.copied
                }
            }
            Component { id: showAll; ShowAllRow { title: slot.title } }
        }
    }
}
)", {{u"rows"_s, QVariant::fromValue<QObject *>(&rows)}});
    QVERIFY2(list, qPrintable(smoke.warnings().join(u'\n')));

    QVERIFY(smoke.findText(u"6 of 6 online"_s));
    QVERIFY(smoke.findText(u"Show All 6 Devices\u2026"_s));
    QVERIFY(smoke.findText(u"dev-5"_s));
    QVERIFY(!smoke.findText(u"dev-6"_s));
    const auto deviceRow = [&](int n, bool online, const QString &connection) {
        return smoke.findByAccessibleName(RowKit::deviceAccessibleName(u"dev-%1"_s.arg(n), online, connection, addressOf(n)));
    };
    QVERIFY(deviceRow(1, true, u"relayed"_s));
    QVERIFY(deviceRow(2, true, u"direct"_s));
    QQuickItem *web = smoke.findByAccessibleName(
        RowKit::serviceAccessibleName(u"svc-1"_s, addressOf(1), u"http://svc-1.example.net"_s));
    QVERIFY(web);
    QQuickItem *plain = smoke.findByAccessibleName(RowKit::serviceAccessibleName(u"svc-2"_s, addressOf(2), QString()));
    QVERIFY(plain);
    QCOMPARE(plain->property("offline").toBool(), false);

    // dev-2 goes offline, and with it the Service at its address; without a console it is
    // listed (last) rather than cut.
    EngineStatus after = before;
    after.devices[1] = device(2, false);
    rows.setStatus(after, false);
    QVERIFY(smoke.findText(u"5 of 6 online"_s));
    QVERIFY(!smoke.findText(u"Show All 6 Devices\u2026"_s));
    QVERIFY(smoke.findText(u"dev-6"_s));
    QVERIFY(deviceRow(2, false, QString()));
    QVERIFY(!deviceRow(2, true, u"direct"_s));
    plain = smoke.findByAccessibleName(RowKit::serviceAccessibleName(u"svc-2"_s, addressOf(2), QString()));
    QVERIFY(plain);
    QCOMPARE(plain->property("offline").toBool(), true);

    rows.setCopied(u"d:100.64.0.1"_s);
    QCOMPARE(deviceRow(1, true, u"relayed"_s)->property("copied").toBool(), true);
    rows.setCopied(u"s:svc-2"_s);
    QCOMPARE(deviceRow(1, true, u"relayed"_s)->property("copied").toBool(), false);
    QCOMPARE(plain->property("copied").toBool(), true);
    QVERIFY2(smoke.warnings().isEmpty(), qPrintable(smoke.warnings().join(u'\n')));
}

QTEST_MAIN(NetworkRowsTest)
#include "tst_network_rows.moc"
