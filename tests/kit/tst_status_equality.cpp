// The byte-wise equality of status documents agrees with `==` whichever field differs, and so
// does the comparison of decoded documents by their digests.
#include "engine/StatusDigests.h"
#include "engine/StatusEquality.h"

#include <QTest>
#include <functional>

using namespace Qt::StringLiterals;
using Change = std::function<void(EngineStatus &)>;

Q_DECLARE_METATYPE(Change)

namespace {

EngineStatus sample()
{
    EngineStatus status{.state = u"Running"_s, .signedIn = true, .networkDomain = u"home.example"_s,
                        .member = EngineStatus::Member{.name = u"Ada"_s, .email = u"ada@example.net"_s},
                        .self = EngineStatus::Device{.name = u"me"_s, .address = u"100.64.0.9"_s, .os = u"linux"_s,
                                                     .online = true},
                        .health = QStringList{u"fine"_s}};
    for (int n = 0; n < 3; ++n) {
        status.devices << EngineStatus::Device{.name = u"dev-%1"_s.arg(n), .dnsName = u"dev-%1.home"_s.arg(n),
                                               .address = u"100.64.0.%1"_s.arg(n), .os = u"linux"_s, .online = true,
                                               .connection = EngineStatus::Connection::direct};
        status.services << EngineStatus::Service{.name = u"svc-%1"_s.arg(n), .dnsName = u"svc-%1.home"_s.arg(n),
                                                 .address = u"100.64.0.%1"_s.arg(n), .kind = u"web"_s,
                                                 .url = u"https://svc.home/"_s};
    }
    return status;
}

// What `differences` must find, worked out field by field with `==`.
void checkDifferences(const EngineStatus &before, const EngineStatus &after)
{
    const StatusEquality::Differences found = StatusEquality::differences(before, after);
    QCOMPARE(found.none(), before == after);
    const bool reshaped = before.devices.size() != after.devices.size()
        || before.services.size() != after.services.size();
    QCOMPARE(found.reshaped, reshaped);
    EngineStatus outside = after;
    outside.devices = before.devices;
    outside.services = before.services;
    QCOMPARE(found.other, outside != before);
    if (reshaped)
        return;
    std::vector<qsizetype> devices;
    for (qsizetype i = 0; i < before.devices.size(); ++i) {
        if (before.devices[i] != after.devices[i])
            devices.push_back(i);
    }
    std::vector<qsizetype> services;
    for (qsizetype i = 0; i < before.services.size(); ++i) {
        if (before.services[i] != after.services[i])
            services.push_back(i);
    }
    QCOMPARE(found.devices, devices);
    QCOMPARE(found.services, services);
}

} // namespace

class StatusEqualityTest : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithEquality_data()
    {
        QTest::addColumn<Change>("change");
        QTest::newRow("nothing") << Change([](EngineStatus &) {});
        QTest::newRow("state") << Change([](EngineStatus &s) { s.state = u"Stopped"_s; });
        QTest::newRow("signed in") << Change([](EngineStatus &s) { s.signedIn = false; });
        QTest::newRow("incoming") << Change([](EngineStatus &s) { s.allowIncoming = true; });
        QTest::newRow("domain") << Change([](EngineStatus &s) { s.networkDomain.reset(); });
        QTest::newRow("member") << Change([](EngineStatus &s) { s.member->email = u"b@example.net"_s; });
        QTest::newRow("self") << Change([](EngineStatus &s) { s.self->os = u"windows"_s; });
        QTest::newRow("no self") << Change([](EngineStatus &s) { s.self.reset(); });
        QTest::newRow("health") << Change([](EngineStatus &s) { s.health.reset(); });
        QTest::newRow("a Device's name") << Change([](EngineStatus &s) { s.devices[2].name = u"dev-2!"_s; });
        QTest::newRow("a Device's DNS name") << Change([](EngineStatus &s) { s.devices[1].dnsName.clear(); });
        QTest::newRow("a Device's address") << Change([](EngineStatus &s) { s.devices[0].address = u"100.64.0.1"_s; });
        QTest::newRow("a Device's system") << Change([](EngineStatus &s) { s.devices[1].os = u"Linux"_s; });
        QTest::newRow("a Device offline") << Change([](EngineStatus &s) { s.devices[1].online = false; });
        QTest::newRow("a Device relayed")
            << Change([](EngineStatus &s) { s.devices[1].connection = EngineStatus::Connection::relayed; });
        QTest::newRow("a Device's relay") << Change([](EngineStatus &s) { s.devices[1].relay = u"eu1"_s; });
        QTest::newRow("a Device no longer reached")
            << Change([](EngineStatus &s) { s.devices[2].connection.reset(); });
        QTest::newRow("a letter moved from a Device's name to its DNS name") << Change([](EngineStatus &s) {
            s.devices[0].dnsName = s.devices[0].name.back() + s.devices[0].dnsName;
            s.devices[0].name.chop(1);
        });
        QTest::newRow("a Device's address and system swapped")
            << Change([](EngineStatus &s) { std::swap(s.devices[1].address, s.devices[1].os); });
        QTest::newRow("two Devices swapped") << Change([](EngineStatus &s) { s.devices.swapItemsAt(0, 2); });
        QTest::newRow("one Device fewer") << Change([](EngineStatus &s) { s.devices.removeLast(); });
        QTest::newRow("a Service's name") << Change([](EngineStatus &s) { s.services[0].name = u"svc-0 "_s; });
        QTest::newRow("a Service's kind") << Change([](EngineStatus &s) { s.services[2].kind = u"tcp"_s; });
        QTest::newRow("a Service's url") << Change([](EngineStatus &s) { s.services[2].url = u"https://svc.home/x"_s; });
        QTest::newRow("a Service without url") << Change([](EngineStatus &s) { s.services[2].url.reset(); });
        QTest::newRow("a Service's host") << Change([](EngineStatus &s) { s.services[1].address = u"100.64.0.7"_s; });
        QTest::newRow("a Service's DNS name") << Change([](EngineStatus &s) { s.services[1].dnsName = u"x"_s; });
        QTest::newRow("a Service's url and DNS name swapped") << Change([](EngineStatus &s) {
            s.services[0].url = s.services[0].dnsName;
            s.services[0].dnsName = u"https://svc.home/"_s;
        });
        QTest::newRow("one Service more") << Change([](EngineStatus &s) { s.services << s.services[0]; });
    }

    void agreesWithEquality()
    {
        QFETCH(Change, change);
        const EngineStatus before = sample();
        // Built apart, so that no text is shared and every text is really compared.
        EngineStatus after = EngineStatus::fromJson(before.toJson());
        change(after);
        QCOMPARE(StatusEquality::sameStatus(before, after), before == after);
        QCOMPARE(StatusEquality::sameStatus(after, before), before == after);
        QCOMPARE(StatusEquality::sameStatus(std::optional(before), std::optional(after)), before == after);
        QVERIFY(!StatusEquality::sameStatus(std::optional(before), std::nullopt));
        QVERIFY(StatusEquality::sameStatus(std::optional<EngineStatus>(), std::nullopt));
    }

    // The places the one-read comparison names are exactly the entries that differ, and it finds
    // nothing exactly when the documents are equal.
    void differencesNameWhatDiffers_data() { agreesWithEquality_data(); }

    void differencesNameWhatDiffers()
    {
        QFETCH(Change, change);
        const EngineStatus before = sample();
        EngineStatus after = EngineStatus::fromJson(before.toJson());
        change(after);
        checkDifferences(before, after);
    }

    // Two decoded documents are compared by their digests, with the same outcome; whether the
    // second was decoded on its own or against the first (taking its unchanged entries).
    void digestsNameWhatDiffers_data() { agreesWithEquality_data(); }

    void digestsNameWhatDiffers()
    {
        QFETCH(Change, change);
        const EngineStatus before = EngineStatus::fromJson(sample().toJson());
        EngineStatus changed = sample();
        change(changed);
        for (const bool against : {false, true}) {
            const EngineStatus after = EngineStatus::fromJson(changed.toJson(), against ? &before : nullptr);
            QVERIFY(StatusDigests::of(before));
            QVERIFY(StatusDigests::of(after));
            checkDifferences(before, after);
            checkDifferences(after, before);
        }
    }

    // A decoded document changed afterwards (or a copy of one) is no longer what its digests
    // describe: the comparison still names every change.
    void changedAfterDecodingIsComparedByFields_data() { agreesWithEquality_data(); }

    void changedAfterDecodingIsComparedByFields()
    {
        QFETCH(Change, change);
        const EngineStatus before = EngineStatus::fromJson(sample().toJson());
        EngineStatus copy = before;
        change(copy);
        checkDifferences(before, copy);
        checkDifferences(copy, before);
        EngineStatus again = EngineStatus::fromJson(sample().toJson(), &before);
        change(again);
        checkDifferences(before, again);
        checkDifferences(again, before);
    }

    void differencesOfNoDocument()
    {
        const std::optional<EngineStatus> some = sample();
        QVERIFY(StatusEquality::differences(std::nullopt, std::nullopt).none());
        QVERIFY(StatusEquality::differences(some, std::nullopt).reshaped);
        QVERIFY(StatusEquality::differences(std::nullopt, some).reshaped);
        QVERIFY(StatusEquality::differences(some, some).none());
    }
};

QTEST_GUILESS_MAIN(StatusEqualityTest)
#include "tst_status_equality.moc"
