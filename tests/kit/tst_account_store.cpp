// The account store over the in-memory store and over the real desktop keyring (under
// `dbus-run-session -- bash scripts/lib/with-keyring`): listing with its filtering and order,
// damaged items skipped and left byte for byte as they were, saving with the UUID check,
// deleting, and the migration of the legacy "device" record.
#include "accounts/AccountError.h"
#include "accounts/AccountStore.h"
#include "secrets/EncodingError.h"
#include "secrets/KeychainError.h"
#include "secrets/KeychainItems.h"
#include "secrets/MemoryItems.h"
#include "secrets/StoredDevice.h"

#include "AccountFixtures.h"
#include "KeyringTools.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <map>

using namespace AccountFixtures;

namespace {

QByteArray jsonOf(const Account &account)
{
    return account.json().value();
}

} // namespace

class AccountStoreTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<SecretItems> m_items;

private slots:
    void initTestCase_data()
    {
        QTest::addColumn<bool>("keychain");
        QTest::newRow("memory") << false;
        QTest::newRow("keychain") << true;
    }

    void initTestCase()
    {
        const QString problem = KeyringTools::keyringProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void init()
    {
        QFETCH_GLOBAL(bool, keychain);
        if (keychain)
            m_items = std::make_shared<KeychainItems>(KeyringTools::uniqueService(QStringLiteral("accounts")));
        else
            m_items = std::make_shared<MemoryItems>();
    }

    void cleanup()
    {
        KeyringTools::clear(*m_items);
        m_items.reset();
    }

    void emptyStoreListsNothing()
    {
        QCOMPARE(AccountStore(m_items).load(), QList<Account>());
    }

    void onlyProfileKeysAreListed()
    {
        const QByteArray json = jsonOf(makeAccount(idA));
        m_items->write(QStringLiteral("device"), legacyDevice.json().value());
        for (const QString &prefix : {QStringLiteral("profiles:"), QStringLiteral("Profile:"), QStringLiteral("xprofile:"),
                                      QStringLiteral("profile"), QStringLiteral(" profile:")}) {
            m_items->write(prefix + idA, json);
        }
        AccountStore store(m_items);
        QCOMPARE(store.load(), QList<Account>());

        m_items->write(QStringLiteral("profile:") + idA, json);
        QCOMPARE(store.load(), QList<Account>{makeAccount(idA)});
    }

    // Damaged or foreign items are skipped silently and stay exactly as they were.
    void damagedItemsAreSkippedAndKept_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("bytes");
        const QString key = QStringLiteral("profile:") + idB;
        const QByteArray good = jsonOf(makeAccount(idB));
        QTest::newRow("filed under another id") << key << jsonOf(makeAccount(QStringLiteral("9b2c5e0a-1111-4222-8333-944455556666")));
        QTest::newRow("id in upper case under a lower-case key") << key << jsonOf(makeAccount(idB.toUpper()));
        QTest::newRow("truncated") << key << good.left(good.size() - 7);
        QTest::newRow("mistyped own_state") << key << QByteArray(good).replace("\"own_state\":true", "\"own_state\":\"yes\"");
        QTest::newRow("missing own_state") << key << QByteArray(good).replace(",\"own_state\":true", "");
        QTest::newRow("created as text")
            << key << QByteArray(good).replace("\"created\":730987200.25", "\"created\":\"2024-03-01T12:00:00Z\"");
        QTest::newRow("null device_token") << key << QByteArray(good).replace("\"device_token\":\"tok-7c9e\"", "\"device_token\":null");
        QTest::newRow("empty") << key << QByteArray();
        QTest::newRow("binary") << key << QByteArray("\x00\x9f\x92\x96{", 5);
        QTest::newRow("not an id at all") << QStringLiteral("profile:abc") << QByteArray(good).replace(idB.toUtf8(), "abc").replace("\"id\":\"abc\"", "\"id\":7");
    }

    void damagedItemsAreSkippedAndKept()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, bytes);
        QVERIFY(bytes != jsonOf(makeAccount(idB)));
        AccountStore store(m_items);
        store.save(makeAccount(idA));
        m_items->write(key, bytes);
        const auto before = snapshot(*m_items);

        QCOMPARE(store.load(), QList<Account>{makeAccount(idA)});

        QCOMPARE(snapshot(*m_items), before);
        QCOMPARE(m_items->read(key), std::optional<QByteArray>(bytes));
    }

    void listedByCreatedThenID_data()
    {
        // Each entry: "{id}@{created}", saved in this order.
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QStringList>("listed");
        const QString a = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000000");
        const QString b = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000000");
        const QString c = QStringLiteral("cccccccc-0000-4000-8000-000000000000");
        QTest::newRow("by created") << QStringList{c + "@2024-01-01T00:00:00.000", a + "@2024-03-01T00:00:00.000",
                                                   b + "@2024-02-01T00:00:00.000"}
                                    << QStringList{c, b, a};
        QTest::newRow("equal created by id") << QStringList{b + "@2024-01-01T00:00:00.000", c + "@2024-01-01T00:00:00.000",
                                                            a + "@2024-01-01T00:00:00.000"}
                                             << QStringList{a, b, c};
        QTest::newRow("a millisecond apart") << QStringList{a + "@2024-01-01T00:00:00.001", b + "@2024-01-01T00:00:00.000"}
                                             << QStringList{b, a};
        QTest::newRow("before 2001 first") << QStringList{a + "@2024-01-01T00:00:00.000", c + "@1999-12-31T23:59:59.500"}
                                           << QStringList{c, a};
    }

    void listedByCreatedThenID()
    {
        QFETCH(QStringList, saved);
        QFETCH(QStringList, listed);
        AccountStore store(m_items);
        for (const QString &entry : saved) {
            const QStringList parts = entry.split(u'@');
            store.save(makeAccount(parts[0], utc(qPrintable(parts[1]))));
        }
        QStringList ids;
        for (const Account &account : store.load())
            ids.append(account.id);
        QCOMPARE(ids, listed);
    }

    void savedItemIsTheAccountJSON()
    {
        AccountStore store(m_items);
        Account account = makeAccount(idA, utc("2001-01-01T00:00:01.500"));
        account.managedBy = QStringLiteral("acme");
        store.save(account);

        const std::optional<QByteArray> item = m_items->read(QStringLiteral("profile:") + idA);
        QVERIFY(item);
        const QJsonObject object = QJsonDocument::fromJson(*item).object();
        QCOMPARE(object.value(QStringLiteral("created")), QJsonValue(1.5));
        QCOMPARE(object.value(QStringLiteral("managed_by")), QJsonValue(QStringLiteral("acme")));
        QVERIFY(!object.contains(QStringLiteral("member_name")));
        QCOMPARE(store.load(), QList<Account>{account});
    }

    void saveReplacesTheAccountOfTheSameID()
    {
        AccountStore store(m_items);
        Account account = makeAccount(idA);
        store.save(account);
        account.network = QStringLiteral("home.lk.internal");
        account.address = QStringLiteral("100.64.0.9");
        store.save(account);
        QCOMPARE(store.load(), QList<Account>{account});
        QCOMPARE(m_items->accounts(), QStringList{QStringLiteral("profile:") + idA});
    }

    void saveRefusesAnIDThatIsNotAUUID_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("abc") << QStringLiteral("abc");
        QTest::newRow("empty") << QString();
        QTest::newRow("braces") << QLatin1Char('{') + idA + QLatin1Char('}');
        QTest::newRow("one digit short") << idA.chopped(1);
        QTest::newRow("one digit long") << idA + QLatin1Char('0');
        QTest::newRow("no dashes") << QString(idA).remove(u'-');
        QTest::newRow("dash misplaced") << QStringLiteral("0f8fad5bd-9cb-469f-a165-70867728950e");
        QTest::newRow("not hexadecimal") << QStringLiteral("0f8fad5g-d9cb-469f-a165-70867728950e");
        QTest::newRow("trailing newline") << idA + QLatin1Char('\n');
        QTest::newRow("path") << QStringLiteral("../../../../etc/passwd-0000-0000-00000000");
        QTest::newRow("fullwidth digits")
            << QStringLiteral("\uff10f8fad5b-d9cb-469f-a165-70867728950e").remove(1, 1);
    }

    void saveRefusesAnIDThatIsNotAUUID()
    {
        QFETCH(QString, id);
        AccountStore store(m_items);
        store.save(makeAccount(idA));
        const auto before = snapshot(*m_items);

        const std::optional<AccountError> error = thrown<AccountError>([&] { store.save(makeAccount(id)); });
        QVERIFY(error);
        QCOMPARE(error->code(), AccountError::Code::badID);
        QCOMPARE(snapshot(*m_items), before);
    }

    void saveAcceptsAnUpperCaseUUID()
    {
        AccountStore store(m_items);
        const Account account = makeAccount(idA.toUpper());
        store.save(account);
        QCOMPARE(store.load(), QList<Account>{account});
    }

    void saveRefusesAnAccountThatCannotBeWrittenFaithfully()
    {
        AccountStore store(m_items);
        Account account = makeAccount(idA);
        account.created = QDateTime();
        QVERIFY(thrown<EncodingError>([&] { store.save(account); }));
        QCOMPARE(m_items->accounts(), QStringList());
    }

    void removeDeletesOnlyThatAccount()
    {
        AccountStore store(m_items);
        store.remove(idA);
        store.save(makeAccount(idA));
        store.save(makeAccount(idB));
        store.remove(idA);
        store.remove(idA);
        QCOMPARE(store.load(), QList<Account>{makeAccount(idB)});
        // The id is not validated: whatever is filed under it goes.
        m_items->write(QStringLiteral("profile:abc"), "x");
        store.remove(QStringLiteral("abc"));
        QCOMPARE(m_items->read(QStringLiteral("profile:abc")), std::nullopt);
    }

    void migration_data()
    {
        QTest::addColumn<QByteArray>("device"); // null: no "device" item
        QTest::addColumn<QString>("existing"); // "", "same device", "other device"
        QTest::addColumn<bool>("migrates");
        QTest::addColumn<bool>("deviceStays");
        const QByteArray record = legacyDevice.json().value();
        QTest::newRow("record and no accounts: migrated") << record << QString() << true << false;
        QTest::newRow("record held by an account: dropped") << record << QStringLiteral("same device") << false << false;
        QTest::newRow("record of another device: kept") << record << QStringLiteral("other device") << false << true;
        QTest::newRow("undecodable record: left alone") << QByteArray("{\"panel_url\":\"p\"") << QString() << false << true;
        QTest::newRow("undecodable record with accounts")
            << QByteArray("{\"panel_url\":1,\"device_id\":\"d\",\"device_token\":\"t\"}") << QStringLiteral("other device") << false << true;
        QTest::newRow("no record") << QByteArray() << QString() << false << false;
    }

    void migration()
    {
        QFETCH(QByteArray, device);
        QFETCH(QString, existing);
        QFETCH(bool, migrates);
        QFETCH(bool, deviceStays);
        AccountStore store(m_items);
        const QString deviceKey = QStringLiteral("device");
        if (!device.isNull())
            m_items->write(deviceKey, device);
        QList<Account> before;
        if (!existing.isEmpty()) {
            Account account = makeAccount(idB);
            if (existing == QLatin1String("same device")) {
                account.panelURL = legacyDevice.panelURL;
                account.deviceID = legacyDevice.deviceID;
            }
            store.save(account);
            before.append(account);
        }
        const AccountStore::Remembered remembered{QStringLiteral("Ada"), QStringLiteral("ada@example.org"),
                                                  QStringLiteral("100.64.0.7")};
        const QDateTime now = utc("2025-05-05T05:05:05.505");

        const std::optional<Account> migrated = store.migrateLegacy(remembered, now);

        QCOMPARE(migrated.has_value(), migrates);
        QCOMPARE(m_items->read(deviceKey), deviceStays ? std::optional<QByteArray>(device) : std::nullopt);
        if (!migrates) {
            QCOMPARE(store.load(), before);
            return;
        }
        QVERIFY2(AccountStore::isValidID(migrated->id) && migrated->id == migrated->id.toLower(), qPrintable(migrated->id));
        QCOMPARE(migrated->panelURL, legacyDevice.panelURL);
        QCOMPARE(migrated->deviceID, legacyDevice.deviceID);
        QCOMPARE(migrated->deviceToken, legacyDevice.deviceToken);
        QCOMPARE(migrated->managedBy, std::nullopt);
        QCOMPARE(migrated->network, std::nullopt);
        QCOMPARE(migrated->deviceName, std::nullopt);
        QCOMPARE(migrated->memberName, remembered.memberName);
        QCOMPARE(migrated->memberEmail, remembered.memberEmail);
        QCOMPARE(migrated->address, remembered.address);
        QCOMPARE(migrated->created, now);
        QCOMPARE(migrated->ownState, false);
        QCOMPARE(store.load(), QList<Account>{*migrated});

        // Once done, there is nothing left to migrate.
        QCOMPARE(store.migrateLegacy(remembered, now), std::nullopt);
        QCOMPARE(store.load(), QList<Account>{*migrated});
    }

    void migrationWithoutRememberedData()
    {
        m_items->write(QStringLiteral("device"), legacyDevice.json().value());
        const std::optional<Account> migrated = AccountStore(m_items).migrateLegacy({}, utc("2025-01-01T00:00:00.000"));
        QVERIFY(migrated);
        QCOMPARE(migrated->memberName, std::nullopt);
        QCOMPARE(migrated->memberEmail, std::nullopt);
        QCOMPARE(migrated->address, std::nullopt);
        QCOMPARE(migrated->subtitle(), QString());
        QCOMPARE(migrated->title(), QStringLiteral("Network"));
    }
};

QTEST_GUILESS_MAIN(AccountStoreTest)
#include "tst_account_store.moc"
