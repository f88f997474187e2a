// The SecretItems contract, run once over the in-memory store and once over the real desktop
// keyring (under `dbus-run-session -- bash scripts/lib/with-keyring`).
#include "secrets/KeychainError.h"
#include "secrets/KeychainItems.h"
#include "secrets/MemoryItems.h"

#include "KeyringTools.h"

#include <QRandomGenerator>
#include <QTest>
#include <memory>
#include <vector>

using KeyringTools::uniqueService;

// Each test runs once per row of the global table, and makeStore picks the kind of store from that
// row. The test bodies therefore use only the SecretItems interface and must hold for both kinds.
class SecretItemsTest : public QObject
{
    Q_OBJECT

    // Every store a test made, cleared again afterwards so the shared keyring stays clean.
    std::vector<std::shared_ptr<SecretItems>> m_stores;

    // Every call gives a separate store. The keyring one gets a service name of its own, so
    // leftovers of other runs or tests do not appear in it. Stores made elsewhere would miss the
    // clearing in cleanup.
    std::shared_ptr<SecretItems> makeStore()
    {
        QFETCH_GLOBAL(bool, keychain);
        std::shared_ptr<SecretItems> store;
        if (keychain)
            store = std::make_shared<KeychainItems>(uniqueService(QStringLiteral("items")));
        else
            store = std::make_shared<MemoryItems>();
        m_stores.push_back(store);
        return store;
    }

private slots:
    void initTestCase_data()
    {
        QTest::addColumn<bool>("keychain");
        QTest::newRow("memory") << false;
        QTest::newRow("keychain") << true;
    }

    // Runs once, before either kind of store is tested, so a missing keyring stops the memory rows
    // as well.
    void initTestCase()
    {
        const QString problem = KeyringTools::keyringProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // Runs after every row, also when a check has failed. Keyring items outlive the object that
    // wrote them, so they are cleared before the pointers are dropped.
    void cleanup()
    {
        for (const auto &store : m_stores)
            KeyringTools::clear(*store);
        m_stores.clear();
    }

    void startsEmpty()
    {
        const auto store = makeStore();
        QCOMPARE(store->accounts(), QStringList());
        QCOMPARE(store->read(QStringLiteral("profile:x")), std::nullopt);
    }

    void writeCreatesThenReplaces()
    {
        const auto store = makeStore();
        const QString key = QStringLiteral("profile:7d2a");
        store->write(key, "first");
        QCOMPARE(store->read(key), std::optional<QByteArray>("first"));
        QCOMPARE(store->accounts(), QStringList{key});

        // The second value is longer, so a store that kept the old length would be caught, and the
        // key must still be listed once.
        store->write(key, "second, longer value");
        QCOMPARE(store->read(key), std::optional<QByteArray>("second, longer value"));
        QCOMPARE(store->accounts(), QStringList{key});
    }

    void deleteRemovesAndAbsentKeyIsNoError()
    {
        const auto store = makeStore();
        store->remove(QStringLiteral("never-written"));
        store->write(QStringLiteral("a"), "1");
        store->write(QStringLiteral("b"), "2");
        store->remove(QStringLiteral("a"));
        // Removing "a" again covers a key that once existed, whereas "never-written" covers one
        // that never did.
        store->remove(QStringLiteral("a"));
        QCOMPARE(store->read(QStringLiteral("a")), std::nullopt);
        QCOMPARE(store->read(QStringLiteral("b")), std::optional<QByteArray>("2"));
        QCOMPARE(store->accounts(), QStringList{QStringLiteral("b")});
        store->remove(QStringLiteral("b"));
        QCOMPARE(store->accounts(), QStringList());
    }

    void valuesRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty (present, not absent)") << QByteArray("");
        // The length is given because the constructor would otherwise stop at the first nul and
        // yield an empty value. Ten bytes are spelled out, and the literal's own terminating nul
        // is the eleventh.
        QTest::newRow("nul and non-UTF-8") << QByteArray("\x00\xff\xfe\x00tail\x80\x00", 11);
        QTest::newRow("only nul") << QByteArray(3, '\0');
        QTest::newRow("UTF-8 JSON") << QByteArray("{\"network\":\"b\xc3\xbcro.lk.internal\"}");
        QByteArray every;
        for (int i = 0; i < 256; ++i)
            every.append(char(i));
        QTest::newRow("every byte value") << every;
        QByteArray large(64 * 1024, '\0');
        // 65536 bytes are filled as 16384 words of 4 bytes. The fixed seed gives the same data in
        // every run, so a failure can be repeated.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(large.data()), large.size() / 4);
        QTest::newRow("64 KiB random") << large;
    }

    void valuesRoundTrip()
    {
        QFETCH(QByteArray, bytes);
        const auto store = makeStore();
        store->write(QStringLiteral("value"), bytes);
        const std::optional<QByteArray> read = store->read(QStringLiteral("value"));
        // Checked first because the lines below dereference the optional; the empty value must
        // come back as present.
        QVERIFY(read.has_value());
        QCOMPARE(read->size(), bytes.size());
        QCOMPARE(*read, bytes);
    }

    void keysRoundTrip_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("profile") << QStringLiteral("profile:0f8fad5b-d9cb-469f-a165-70867728950e");
        QTest::newRow("legacy") << QStringLiteral("device");
        // With this key accounts() must return a list holding one empty string, which is not the
        // same as an empty list.
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces and symbols") << QStringLiteral(" a b\t=;\"'% ");
        // The first symbol takes two UTF-16 units in a QString and four bytes in UTF-8, so a
        // conversion that handles units singly would damage it.
        QTest::newRow("beyond the BMP") << QStringLiteral("k\U0001F511\u00e9");
    }

    void keysRoundTrip()
    {
        QFETCH(QString, key);
        const auto store = makeStore();
        store->write(key, "v");
        QCOMPARE(store->accounts(), QStringList{key});
        QCOMPARE(store->read(key), std::optional<QByteArray>("v"));
    }

    void storesNeverSeeEachOthersKeys()
    {
        const auto first = makeStore();
        const auto second = makeStore();
        first->write(QStringLiteral("shared"), "one");
        first->write(QStringLiteral("only-first"), "x");
        second->write(QStringLiteral("shared"), "two");

        QCOMPARE(first->read(QStringLiteral("shared")), std::optional<QByteArray>("one"));
        QCOMPARE(second->read(QStringLiteral("shared")), std::optional<QByteArray>("two"));
        QCOMPARE(second->read(QStringLiteral("only-first")), std::nullopt);
        QCOMPARE(second->accounts(), QStringList{QStringLiteral("shared")});

        // Removal must stay within one store as well: "shared" exists in both and may vanish only
        // from the second, while "only-first" is an absent key there and must survive in the
        // first.
        second->remove(QStringLiteral("shared"));
        second->remove(QStringLiteral("only-first"));
        QCOMPARE(first->read(QStringLiteral("shared")), std::optional<QByteArray>("one"));
        QCOMPARE(first->read(QStringLiteral("only-first")), std::optional<QByteArray>("x"));
    }
};

QTEST_GUILESS_MAIN(SecretItemsTest)
#include "tst_secret_items.moc"
