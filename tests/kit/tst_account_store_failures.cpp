// The account store when the store under it fails: the error passes through unchanged and
// nothing stored is lost. A healthy keyring never fails on demand, so the failures are staged
// in a memory store.
#include "accounts/AccountStore.h"
#include "secrets/KeychainError.h"
#include "secrets/StoredDevice.h"

#include "FailingItems.h"

#include <QTest>
#include <map>

namespace {

const QString idA = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString idB = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");

QDateTime utc(const char *iso)
{
    QDateTime date = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    date.setTimeSpec(Qt::UTC);
    return date;
}

Account makeAccount(const QString &id)
{
    Account account;
    account.id = id;
    account.panelURL = QStringLiteral("https://brellow.gridwell.net");
    account.deviceID = QStringLiteral("dev-") + id.left(4);
    account.deviceToken = QStringLiteral("tok-") + id.left(4);
    account.network = QStringLiteral("office.lk.internal.");
    account.created = utc("2024-03-01T12:00:00.250");
    account.ownState = true;
    return account;
}

const StoredDevice legacyDevice{QStringLiteral("https://brellow.gridwell.net"), QStringLiteral("legacy-dev"),
                                QStringLiteral("legacy-token")};

// Every key and its bytes, to show that an operation changed nothing.
std::map<QString, QByteArray> snapshot(const SecretItems &items)
{
    std::map<QString, QByteArray> all;
    for (const QString &key : items.accounts())
        all[key] = items.read(key).value_or(QByteArray("<absent>"));
    return all;
}

template<typename E, typename F>
std::optional<E> thrown(F &&operation)
{
    try {
        operation();
    } catch (const E &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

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
