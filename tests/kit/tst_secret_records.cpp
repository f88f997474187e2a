// The records of the secret stores: keychain error texts, the legacy device record, and the
// in-memory store shared between threads.
#include "secrets/KeychainError.h"
#include "secrets/MemoryItems.h"
#include "secrets/StoredDevice.h"

#include <QTest>
#include <memory>
#include <thread>
#include <vector>

Q_DECLARE_METATYPE(KeychainError)

class SecretRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void memoryStoreIsSharedBetweenThreads()
    {
        auto store = std::make_shared<MemoryItems>();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([store, t] {
                for (int i = 0; i < 300; ++i) {
                    const QString key = QStringLiteral("%1-%2").arg(t).arg(i);
                    store->write(key, key.toUtf8());
                    store->write(QStringLiteral("contended"), key.toUtf8());
                    store->accounts();
                    if (i % 2)
                        store->remove(key);
                }
            });
        }
        for (auto &thread : threads)
            thread.join();
        QCOMPARE(store->accounts().size(), 4 * 150 + 1);
        QCOMPARE(store->read(QStringLiteral("3-298")), std::optional<QByteArray>("3-298"));
        QCOMPARE(store->read(QStringLiteral("3-299")), std::nullopt);
    }

    void keychainErrorDescription_data()
    {
        QTest::addColumn<KeychainError>("error");
        QTest::addColumn<QString>("description");
        QTest::newRow("no message, negative code")
            << KeychainError(-25300) << QStringLiteral("Keychain error -25300");
        QTest::newRow("no message, zero") << KeychainError(0) << QStringLiteral("Keychain error 0");
        QTest::newRow("the keyring's message")
            << KeychainError(2, QStringLiteral("Cannot create an item in a locked collection"))
            << QStringLiteral("Cannot create an item in a locked collection");
        QTest::newRow("unavailable with reason")
            << KeychainError::unavailable(1, QStringLiteral("Could not connect: No such file or directory"))
            << QStringLiteral("The desktop keyring (Secret Service) is not available: Could not connect: No such file or directory");
        QTest::newRow("unavailable without reason")
            << KeychainError::unavailable(0, QString())
            << QStringLiteral("The desktop keyring (Secret Service) is not available.");
    }

    void keychainErrorDescription()
    {
        QFETCH(KeychainError, error);
        QFETCH(QString, description);
        QCOMPARE(error.description(), description);
        QCOMPARE(QString::fromUtf8(error.what()), description);
    }

    void storedDeviceRoundTrips()
    {
        const StoredDevice device{QStringLiteral("https://panel.example"), QStringLiteral("dev-1"),
                                  QStringLiteral("t\u00f6ken \"quoted\"")};
        const std::optional<QByteArray> json = device.json();
        QVERIFY(json);
        QVERIFY(!json->contains('\n'));
        QCOMPARE(StoredDevice::fromJson(*json), device);
        QCOMPARE(StoredDevice::fromJson("{\"device_token\":\"t\",\"device_id\":\"d\",\"panel_url\":\"p\",\"extra\":1}"),
                 (StoredDevice{QStringLiteral("p"), QStringLiteral("d"), QStringLiteral("t")}));
    }

    void storedDeviceRefusesWhatIsNotARecord_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("missing token") << QByteArray("{\"panel_url\":\"p\",\"device_id\":\"d\"}");
        QTest::newRow("null id") << QByteArray("{\"panel_url\":\"p\",\"device_id\":null,\"device_token\":\"t\"}");
        QTest::newRow("number url") << QByteArray("{\"panel_url\":1,\"device_id\":\"d\",\"device_token\":\"t\"}");
        QTest::newRow("truncated") << QByteArray("{\"panel_url\":\"p\",\"device_id\":\"d\",\"device_tok");
        QTest::newRow("array") << QByteArray("[{\"panel_url\":\"p\",\"device_id\":\"d\",\"device_token\":\"t\"}]");
        QTest::newRow("unpaired surrogate") << QByteArray("{\"panel_url\":\"p\",\"device_id\":\"d\",\"device_token\":\"\\ud800\"}");
        QTest::newRow("unpaired surrogate in an unknown member")
            << QByteArray("{\"panel_url\":\"p\",\"device_id\":\"d\",\"device_token\":\"t\",\"note\":\"\\udc00\"}");
        QTest::newRow("empty") << QByteArray();
    }

    void storedDeviceRefusesWhatIsNotARecord()
    {
        QFETCH(QByteArray, json);
        QCOMPARE(StoredDevice::fromJson(json), std::nullopt);
    }

    void storedDeviceWithBrokenTextDoesNotEncode()
    {
        const StoredDevice device{QStringLiteral("p"), QStringLiteral("d"), QString(QChar(0xd800))};
        QCOMPARE(device.json(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(SecretRecordsTest)
#include "tst_secret_records.moc"
