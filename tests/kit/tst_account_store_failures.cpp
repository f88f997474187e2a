// The account store when the store under it fails: the error passes through unchanged and
// nothing stored is lost. A healthy keyring never fails on demand, so the failures are staged
// in a memory store.
#include "accounts/AccountStore.h"
#include "secrets/KeychainError.h"
#include "secrets/StoredDevice.h"

#include "AccountFixtures.h"
#include "FailingItems.h"

#include <QTest>
#include <map>

using namespace AccountFixtures;

class AccountStoreFailuresTest : public QObject
{
    Q_OBJECT

private slots:
    void storeErrorsPassThrough_data()
    {
        QTest::addColumn<QString>("failing"); // which operation of the store fails
        QTest::addColumn<QString>("operation");
        QTest::newRow("load: listing") << QStringLiteral("accounts") << QStringLiteral("load");
        QTest::newRow("load: reading an account") << QStringLiteral("read profile") << QStringLiteral("load");
        QTest::newRow("save: writing") << QStringLiteral("write") << QStringLiteral("save");
        QTest::newRow("delete") << QStringLiteral("remove") << QStringLiteral("remove");
        QTest::newRow("migration: reading the record") << QStringLiteral("read device") << QStringLiteral("migrate");
        QTest::newRow("migration: listing") << QStringLiteral("accounts") << QStringLiteral("migrate");
        QTest::newRow("migration: saving") << QStringLiteral("write") << QStringLiteral("migrate");
    }

    void storeErrorsPassThrough()
    {
        QFETCH(QString, failing);
        QFETCH(QString, operation);
        auto items = std::make_shared<FailingItems>();
        AccountStore store(items);
        items->write(QStringLiteral("device"), legacyDevice.json().value());
        if (operation != QLatin1String("migrate"))
            store.save(makeAccount(idA));
        const auto before = snapshot(*items);

        items->failAccounts = failing == QLatin1String("accounts");
        if (failing == QLatin1String("read profile"))
            items->failRead.insert(QStringLiteral("profile:") + idA);
        if (failing == QLatin1String("read device"))
            items->failRead.insert(QStringLiteral("device"));
        if (failing == QLatin1String("write"))
            items->failWrite.insert(QStringLiteral("*"));
        if (failing == QLatin1String("remove"))
            items->failRemove.insert(QStringLiteral("*"));

        const std::optional<KeychainError> error = thrown<KeychainError>([&] {
            if (operation == QLatin1String("load"))
                store.load();
            else if (operation == QLatin1String("save"))
                store.save(makeAccount(idB));
            else if (operation == QLatin1String("remove"))
                store.remove(idA);
            else
                store.migrateLegacy({}, QDateTime::currentDateTimeUtc());
        });
        QVERIFY(error);
        QCOMPARE(*error, FailingItems::error());
        items->failAccounts = false;
        items->failRead.clear();
        items->failWrite.clear();
        items->failRemove.clear();
        QCOMPARE(snapshot(*items), before);
    }

    // Saved but the record could not be removed: the next start drops the record and adds
    // no second Account.
    void migrationInterruptedAfterSavingRecovers()
    {
        auto items = std::make_shared<FailingItems>();
        AccountStore store(items);
        items->write(QStringLiteral("device"), legacyDevice.json().value());
        items->failRemove.insert(QStringLiteral("device"));
        QVERIFY(thrown<KeychainError>([&] { store.migrateLegacy({}, QDateTime::currentDateTimeUtc()); }));
        const QList<Account> saved = store.load();
        QCOMPARE(saved.size(), 1);
        QVERIFY(items->read(QStringLiteral("device")));

        items->failRemove.clear();
        QCOMPARE(store.migrateLegacy({}, QDateTime::currentDateTimeUtc()), std::nullopt);
        QCOMPARE(items->read(QStringLiteral("device")), std::nullopt);
        QCOMPARE(store.load(), saved);
    }
};

QTEST_GUILESS_MAIN(AccountStoreFailuresTest)
#include "tst_account_store_failures.moc"
