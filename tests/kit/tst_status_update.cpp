#include "async/Errors.h"
#include "StatusFixtures.h"
#include "engine/EngineStatus.h"
#include "engine/StatusDigests.h"
#include "engine/StatusEquality.h"
#include "engine/StatusUpdate.h"

#include <QTest>
#include <functional>

using namespace Qt::StringLiterals;
using Connection = EngineStatus::Connection;
using Edit = std::function<void(EngineStatus &)>;

Q_DECLARE_METATYPE(Edit)

char *toString(const EngineStatus &status)
{
    return qstrdup(status.toJson().constData());
}

namespace {

// The places of `list` whose entries are `other`'s own (the same texts, not equal copies).
template<typename T>
std::vector<qsizetype> sharedPlaces(const QList<T> &list, const QList<T> &other)
{
    std::vector<qsizetype> places;
    for (qsizetype i = 0; i < std::min(list.size(), other.size()); ++i) {
        if (list[i].name.constData() == other[i].name.constData())
            places.push_back(i);
    }
    return places;
}

std::vector<qsizetype> allBut(qsizetype count, std::vector<qsizetype> except)
{
    std::vector<qsizetype> places;
    for (qsizetype i = 0; i < count; ++i) {
        if (std::find(except.begin(), except.end(), i) == except.end())
            places.push_back(i);
    }
    return places;
}

} // namespace

class StatusUpdateTest : public QObject
{
    Q_OBJECT

private slots:
    // Each change of a document, as the engine would send it next: the update applied to the
    // document it was decoded against gives the decoded document, names the same differences
    // as comparing the two documents, and leaves the digests describing the result.
    void appliedItGivesTheDecodedDocument_data()
    {
        QTest::addColumn<Edit>("change");
        QTest::addColumn<std::vector<qsizetype>>("devices"); // the places replaced in place
        QTest::addColumn<std::vector<qsizetype>>("services");
        QTest::addColumn<bool>("reshaped");

        using Places = std::vector<qsizetype>;
        QTest::newRow("nothing") << Edit([](EngineStatus &) {}) << Places{} << Places{} << false;
        QTest::newRow("outside the lists") << Edit([](EngineStatus &s) { s.state = u"Stopped"_s; s.self->online = false; })
                                           << Places{} << Places{} << false;
        QTest::newRow("a Device's connection")
            << Edit([](EngineStatus &s) { s.devices[1].connection = Connection::direct; s.devices[1].relay.reset(); })
            << Places{1} << Places{} << false;
        QTest::newRow("the first and the last Device")
            << Edit([](EngineStatus &s) { s.devices[0].os = u"freebsd"_s; s.devices[3].online = true; })
            << Places{0, 3} << Places{} << false;
        QTest::newRow("two Devices swapped") << Edit([](EngineStatus &s) { s.devices.swapItemsAt(0, 1); })
                                             << Places{0, 1} << Places{} << false;
        QTest::newRow("a Service's url") << Edit([](EngineStatus &s) { s.services[2].url = u"http://x.example/"_s; })
                                         << Places{} << Places{2} << false;
        QTest::newRow("a Device and a Service")
            << Edit([](EngineStatus &s) { s.devices[2].name = u"tablet"_s; s.services[0].kind = u"tcp"_s; })
            << Places{2} << Places{0} << false;
        QTest::newRow("a Device more") << Edit([](EngineStatus &s) { s.devices.append(s.devices[0]); })
                                       << Places{} << Places{} << true;
        QTest::newRow("a Service fewer, a Device changed")
            << Edit([](EngineStatus &s) { s.services.removeFirst(); s.devices[0].online = false; })
            << Places{} << Places{} << true;
        QTest::newRow("no Devices") << Edit([](EngineStatus &s) { s.devices.clear(); })
                                    << Places{} << Places{} << true;
    }

    void appliedItGivesTheDecodedDocument()
    {
        QFETCH(Edit, change);
        QFETCH(std::vector<qsizetype>, devices);
        QFETCH(std::vector<qsizetype>, services);
        QFETCH(bool, reshaped);
        std::optional<EngineStatus> held = EngineStatus::fromJson(StatusFixtures::full());
        const EngineStatus before = EngineStatus::fromJson(StatusFixtures::full()); // sharing nothing with `held`
        EngineStatus next = before;
        change(next);
        const QByteArray json = next.toJson();

        StatusUpdate update = StatusUpdate::decode(json, &*held);
        if (!reshaped) // a list as long as before is updated in place even when the other is not
            QCOMPARE(update.replacedEntries(), qsizetype(devices.size() + services.size()));
        StatusUpdate::Applied applied = std::move(update).applyTo(held);
        QVERIFY(held);
        QCOMPARE(*held, next);
        QCOMPARE(applied.differences.devices, devices);
        QCOMPARE(applied.differences.services, services);
        QCOMPARE(applied.differences.reshaped, reshaped);
        const StatusEquality::Differences compared = StatusEquality::differences(before, next);
        QCOMPARE(applied.differences.other, compared.other);
        QCOMPARE(applied.differences.reshaped, compared.reshaped);
        QCOMPARE(applied.differences.none(), before == next);

        // The digests describe the result as if it had been decoded on its own.
        const EngineStatus decoded = EngineStatus::fromJson(json);
        const StatusDigests *digests = StatusDigests::of(*held);
        QVERIFY(digests);
        QCOMPARE(digests->devices, StatusDigests::of(decoded)->devices);
        QCOMPARE(digests->services, StatusDigests::of(decoded)->services);
        QVERIFY(StatusEquality::differences(held, decoded).none());
        // What a whole list replaced is handed back to be dropped.
        QCOMPARE(applied.superseded.has_value(), reshaped);
    }

    // Held by one document only, the lists are updated where they are: the other entries stay
    // the very same, and only the changed one is new.
    void theHeldListsAreUpdatedInPlace()
    {
        std::optional<EngineStatus> held = EngineStatus::fromJson(StatusFixtures::full());
        // Read only: a write through the document would detach its lists from its digests.
        const EngineStatus &shown = *held;
        const EngineStatus::Device *devices = shown.devices.constData();
        const EngineStatus::Service *services = shown.services.constData();
        const QChar *storageText = shown.devices[0].name.constData(); // a text the update keeps
        EngineStatus next = shown;
        next.devices[3].online = true;
        next.devices[3].connection = Connection::direct;
        const QByteArray json = next.toJson();
        next = {};

        StatusUpdate::Applied applied = StatusUpdate::decode(json, &*held).applyTo(held);
        QCOMPARE(shown.devices.constData(), devices);
        QCOMPARE(shown.services.constData(), services);
        QCOMPARE(shown.devices[0].name.constData(), storageText);
        QVERIFY(shown.devices[3].online);
        QCOMPARE(applied.differences.devices, std::vector<qsizetype>{3});
        QVERIFY(!applied.superseded);
        QVERIFY(StatusDigests::of(*held));
    }

    // Another holder of the document keeps what it holds: the update copies the lists it
    // changes (sharing the unchanged entries), and the copy's digests still describe it.
    void anotherHolderKeepsItsDocument()
    {
        std::optional<EngineStatus> held = EngineStatus::fromJson(StatusFixtures::full());
        const EngineStatus copy = *held;
        EngineStatus next = copy;
        next.services[1].kind = u"tcp"_s;

        StatusUpdate::Applied applied = StatusUpdate::decode(next.toJson(), &*held).applyTo(held);
        QCOMPARE(*held, next);
        QCOMPARE(copy, EngineStatus::fromJson(StatusFixtures::full()));
        QVERIFY(StatusDigests::of(copy));
        QVERIFY(StatusEquality::differences(copy, EngineStatus::fromJson(StatusFixtures::full())).none());
        QCOMPARE(StatusEquality::differences(copy, held).services, std::vector<qsizetype>{1});
        QVERIFY(held->services.constData() != copy.services.constData());
        QCOMPARE(held->devices.constData(), copy.devices.constData()); // unchanged, still shared
        QCOMPARE(sharedPlaces(held->services, copy.services), allBut(copy.services.size(), {1}));
        QCOMPARE(applied.differences.services, std::vector<qsizetype>{1});
    }

    // An update applied to a document other than the one it was decoded against (or to that
    // one, changed since) is applied whole: the result is still the decoded document.
    void appliedToAnotherDocumentItIsAppliedWhole_data()
    {
        QTest::addColumn<Edit>("changeHeld"); // what happens to the held document before applying
        QTest::addColumn<bool>("absent");

        QTest::newRow("changed since") << Edit([](EngineStatus &s) { s.devices[0].os = u"windows"_s; }) << false;
        QTest::newRow("a list replaced") << Edit([](EngineStatus &s) { s.services = {s.services[0], s.services[1], s.services[1]}; }) << false;
        QTest::newRow("another decoded document")
            << Edit([](EngineStatus &s) { s = EngineStatus::fromJson(StatusFixtures::full()); }) << false;
        QTest::newRow("no document") << Edit([](EngineStatus &) {}) << true;
    }

    void appliedToAnotherDocumentItIsAppliedWhole()
    {
        QFETCH(Edit, changeHeld);
        QFETCH(bool, absent);
        std::optional<EngineStatus> held = EngineStatus::fromJson(StatusFixtures::full());
        EngineStatus next = *held;
        next.devices[2].online = false;
        const QByteArray json = next.toJson();
        StatusUpdate update = StatusUpdate::decode(json, &*held);
        QCOMPARE(update.replacedEntries(), 1);

        changeHeld(*held);
        const std::optional<EngineStatus> was = absent ? std::nullopt : held;
        if (absent)
            held.reset();
        StatusUpdate::Applied applied = std::move(update).applyTo(held);
        QVERIFY(held);
        QCOMPARE(*held, next);
        QVERIFY(StatusDigests::of(*held));
        QCOMPARE(applied.superseded, was);
        const StatusEquality::Differences compared = StatusEquality::differences(was, held);
        QCOMPARE(applied.differences.devices, compared.devices);
        QCOMPARE(applied.differences.services, compared.services);
        QCOMPARE(applied.differences.reshaped, compared.reshaped);
        QCOMPARE(applied.differences.other, compared.other);
    }

    // A document that does not decode gives no update, and the held document is as it was.
    void aFailedDecodeChangesNothing()
    {
        const std::optional<EngineStatus> held = EngineStatus::fromJson(StatusFixtures::full());
        const EngineStatus::Device *devices = held->devices.constData();
        QByteArray json = StatusFixtures::full();
        json.replace("\"online\": false", "\"online\": \"no\"");
        QVERIFY(json != StatusFixtures::full());
        QString error;
        QVERIFY(!StatusUpdate::tryDecode(json, &*held, &error));
        QCOMPARE(error, u"devices[3].online: expected a boolean, found a string"_s);
        QVERIFY_THROWS_EXCEPTION(DecodingError, StatusUpdate::decode(json, &*held));
        QCOMPARE(*held, EngineStatus::fromJson(StatusFixtures::full()));
        QCOMPARE(held->devices.constData(), devices);
        QVERIFY(StatusDigests::of(*held));
    }
};

QTEST_MAIN(StatusUpdateTest)
#include "tst_status_update.moc"
