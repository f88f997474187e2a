#include "CoTest.h"
#include "StatusFixtures.h"
#include "engine/EngineStatus.h"
#include "engine/StatusDecoder.h"
#include "engine/StatusDigests.h"

#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

// The full document with its last Device online.
QByteArray changedJson()
{
    EngineStatus changed = EngineStatus::fromJson(StatusFixtures::full());
    changed.devices.last().online = true;
    changed.devices.last().connection = EngineStatus::Connection::direct;
    return changed.toJson();
}

} // namespace

class StatusDecoderTest : public QObject
{
    Q_OBJECT

private slots:
    // Decoded on the worker, against a copy of the held document: by the time the result is
    // back the worker has let the copy go, so the update is applied to the held lists in place.
    void theUpdateComesBackAndAppliesInPlace_data()
    {
        QTest::addColumn<bool>("awaited");
        QTest::newRow("awaited") << true;
        QTest::newRow("waited for") << false;
    }

    void theUpdateComesBackAndAppliesInPlace()
    {
        QFETCH(bool, awaited);
        std::optional<EngineStatus> held = EngineStatus::fromJson(StatusFixtures::full());
        const EngineStatus &shown = *held;
        const EngineStatus::Device *devices = shown.devices.constData();
        std::optional<StatusUpdate> update = awaited ? TestSupport::await(StatusDecoder::decode(changedJson(), held))
                                                     : StatusDecoder::decodeAndWait(changedJson(), held);
        QVERIFY(update);
        QCOMPARE(update->replacedEntries(), 1);
        const StatusUpdate::Applied applied = std::move(*update).applyTo(held);
        QCOMPARE(shown, EngineStatus::fromJson(changedJson()));
        QCOMPARE(shown.devices.constData(), devices);
        QCOMPARE(applied.differences.devices, std::vector<qsizetype>{3});
        QVERIFY(StatusDigests::of(shown));
    }

    // Not a status document: nothing comes back, and the reason does not matter here (the
    // decoder's own tests name it).
    void aDocumentThatDoesNotDecodeGivesNothing()
    {
        const std::optional<EngineStatus> held = EngineStatus::fromJson(StatusFixtures::full());
        QVERIFY(!TestSupport::await(StatusDecoder::decode("{\"state\": 1}", held)));
        QVERIFY(!StatusDecoder::decodeAndWait("not json", std::nullopt));
        QVERIFY(TestSupport::await(StatusDecoder::decode(StatusFixtures::full(), std::nullopt)));
    }

    // The awaiting coroutine is resumed on its own thread, from its event loop.
    void resumesOnTheCallersThread()
    {
        QThread *const here = QThread::currentThread();
        bool resumedHere = false;
        const auto decodeAndNote = [&]() -> QCoro::Task<bool> {
            std::optional<StatusUpdate> update = co_await StatusDecoder::decode(StatusFixtures::full(), std::nullopt);
            resumedHere = QThread::currentThread() == here;
            co_return update.has_value();
        };
        QVERIFY(TestSupport::await(decodeAndNote()));
        QVERIFY(resumedHere);
        QVERIFY(StatusDecoder::waitForIdle(std::chrono::seconds(10)));
    }

    // A task let go while its decode runs still finishes: the worker's result resumes it from
    // the event loop (what a model destroyed during a refresh relies on).
    void aTaskLetGoStillFinishes()
    {
        bool resumed = false;
        // A coroutine lambda reads its captures through the lambda: it outlives the task.
        const auto waitForDecode = [&]() -> QCoro::Task<void> {
            const std::optional<StatusUpdate> update = co_await StatusDecoder::decode(StatusFixtures::full(), std::nullopt);
            resumed = update.has_value();
        };
        {
            QCoro::Task<void> task = waitForDecode();
        }
        QVERIFY(StatusDecoder::waitForIdle(std::chrono::seconds(10)));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QVERIFY(resumed);
    }
};

QTEST_GUILESS_MAIN(StatusDecoderTest)
#include "tst_status_decoder.moc"
