// Dropping a superseded status document: a large one is freed on a worker thread, a small one
// at once; either way nothing of it is kept.
#include "engine/StatusRelease.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A status of `count` Devices whose first name shares its text with `probe`.
EngineStatus statusSharing(const QString &probe, int count)
{
    EngineStatus status{.state = u"Running"_s, .signedIn = true};
    for (int i = 0; i < count; ++i) {
        status.devices.append(EngineStatus::Device{.name = i == 0 ? probe : u"dev-%1"_s.arg(i),
                                                   .address = u"100.64.0.%1"_s.arg(i), .os = u"linux"_s});
    }
    return status;
}

} // namespace

class StatusReleaseTest : public QObject
{
    Q_OBJECT

private slots:
    void release_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("small: at once") << 3;
        QTest::newRow("large: on a worker") << 5000;
    }

    void release()
    {
        QFETCH(int, count);
        QString probe = u"probe-device"_s;
        probe.detach();
        std::optional<EngineStatus> status = statusSharing(probe, count);
        QVERIFY(!probe.isDetached()); // shared with the document
        releaseStatus(std::move(status));
        if (count < 256)
            QVERIFY(probe.isDetached());
        QVERIFY(waitForReleasedStatuses(std::chrono::seconds(10)));
        QVERIFY(probe.isDetached()); // the document is gone, nothing else held the text
    }

    // The wait covers every document handed over before it, however many are queued.
    void waitCoversEveryEarlierDrop()
    {
        QStringList probes;
        for (int n = 0; n < 4; ++n) {
            QString probe = u"probe-%1"_s.arg(n);
            probe.detach();
            releaseStatus(statusSharing(probe, 3000));
            probes.append(probe);
        }
        QVERIFY(waitForReleasedStatuses(std::chrono::seconds(10)));
        for (QString &probe : probes)
            QVERIFY(probe.isDetached());
    }
};

QTEST_GUILESS_MAIN(StatusReleaseTest)
#include "tst_status_release.moc"
