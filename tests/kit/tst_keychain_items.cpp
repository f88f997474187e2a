// The keychain store against the real gnome-keyring, checked from outside with secret-tool:
// what KeychainItems writes is one ordinary Secret Service item with the expected attributes
// and bytes. Run under `dbus-run-session -- bash scripts/lib/with-keyring`.
#include "accounts/AccountStore.h"
#include "async/Errors.h"
#include "secrets/KeychainError.h"
#include "secrets/KeychainItems.h"
#include "secrets/TokenStore.h"

#include "KeyringTools.h"

#include <QTest>
#include <QUuid>

using KeyringTools::SecretService;
using KeyringTools::SecretTool;
using KeyringTools::uniqueService;

namespace {
QStringList attributesOf(const QString &service, const QString &key)
{
    return {QStringLiteral("service"), service, QStringLiteral("account"), key};
}

// The attributes KeychainItems gives an item, schema included, for items made from outside.
QMap<QString, QString> itemAttributes(const QString &service, const QString &key)
{
    return {{QStringLiteral("xdg:schema"), QStringLiteral("app.brellow.Brellow")},
            {QStringLiteral("service"), service},
            {QStringLiteral("account"), key}};
}

// A collection of the test's own beside the default one, removed again at the end.
struct SecondCollection
{
    QByteArray password = QUuid::createUuid().toByteArray();
    QString path = SecretService::createCollection(QStringLiteral("Brellow test ") + QUuid::createUuid().toString(), password);

    ~SecondCollection()
    {
        if (!path.isEmpty()) {
            SecretService::unlock(path, password);
            SecretService::deleteCollection(path);
        }
    }
};

enum class Operation { accounts, read, write, remove, load };

// Runs the operation; the KeychainError it failed with, or none when it did not fail so.
std::optional<KeychainError> failureOf(Operation operation, KeychainItems &items, const QString &key)
{
    try {
        switch (operation) {
        case Operation::accounts: {
            const QStringList keys = items.accounts();
            qInfo() << "listed" << keys;
            break;
        }
        case Operation::read: {
            const std::optional<QByteArray> bytes = items.read(key);
            qInfo() << "read" << bytes.value_or("<absent>");
            break;
        }
        case Operation::write:
            items.write(key, "new value");
            break;
        case Operation::remove:
            items.remove(key);
            break;
        case Operation::load: {
            const QList<Account> accounts = AccountStore(std::make_shared<KeychainItems>(items)).load();
            qInfo() << "loaded" << accounts.size() << "accounts";
            break;
        }
        }
    } catch (const KeychainError &error) {
        qInfo("%s", qPrintable(error.description()));
        return error;
    }
    return std::nullopt;
}
} // namespace

Q_DECLARE_METATYPE(Operation)

class KeychainItemsTest : public QObject
{
    Q_OBJECT

    QString m_service;
    std::optional<KeychainItems> m_items;

private slots:
    void initTestCase()
    {
        const QString problem = KeyringTools::keyringProblem();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void init()
    {
        m_service = uniqueService(QStringLiteral("keychain"));
        m_items.emplace(m_service);
    }

    void cleanup()
    {
        KeyringTools::clear(*m_items);
        SecretTool::clear({QStringLiteral("service"), m_service});
    }

    void emptyServiceListsNothing()
    {
        QCOMPARE(m_items->accounts(), QStringList());
        QCOMPARE(m_items->read(QStringLiteral("device")), std::nullopt);
        m_items->remove(QStringLiteral("device"));
    }

    void secondWriteReplacesWithoutAddingAnItem()
    {
        const QString key = QStringLiteral("profile:replace");
        m_items->write(key, "first");
        QCOMPARE(SecretTool::count(attributesOf(m_service, key)), 1);
        m_items->write(key, "second");
        m_items->write(key, "third");
        QCOMPARE(SecretTool::count(attributesOf(m_service, key)), 1);
        QCOMPARE(SecretTool::count({QStringLiteral("service"), m_service}), 1);
        QCOMPARE(SecretTool::lookup(attributesOf(m_service, key)), QByteArray("third"));
    }

    void itemIsAnOrdinarySecretServiceItem_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("account json") << QStringLiteral("profile:0f8fad5b-d9cb-469f-a165-70867728950e")
                                      << QByteArray("{\"id\":\"0f8fad5b\",\"own_state\":false}");
        QTest::newRow("binary") << QStringLiteral("device") << QByteArray("\x00\x01\xff\xfe\x00z", 6);
    }

    void itemIsAnOrdinarySecretServiceItem()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, bytes);
        m_items->write(key, bytes);

        QCOMPARE(SecretTool::count(attributesOf(m_service, key)), 1);
        const QString found = SecretTool::search(attributesOf(m_service, key));
        QVERIFY2(found.contains(QStringLiteral("label = Brellow: ") + key), qPrintable(found));
        QVERIFY2(found.contains(QStringLiteral("attribute.service = ") + m_service), qPrintable(found));
        QVERIFY2(found.contains(QStringLiteral("attribute.account = ") + key), qPrintable(found));
        QVERIFY2(found.contains(QStringLiteral("schema = app.brellow.Brellow")), qPrintable(found));
        QCOMPARE(SecretTool::lookup(attributesOf(m_service, key)), bytes);
    }

    void deletedItemIsGoneForOthersToo()
    {
        const QString key = QStringLiteral("profile:gone");
        m_items->write(key, "x");
        m_items->remove(key);
        QCOMPARE(SecretTool::count(attributesOf(m_service, key)), 0);
        m_items->remove(key);
    }

    // Items of other applications that happen to use the same attribute names are not ours:
    // never listed, read, replaced or deleted.
    void otherApplicationsItemsAreLeftAlone()
    {
        const QString key = QStringLiteral("profile:foreign");
        QVERIFY(SecretTool::store(QStringLiteral("someone else"), attributesOf(m_service, key), "theirs"));
        QCOMPARE(m_items->accounts(), QStringList());
        QCOMPARE(m_items->read(key), std::nullopt);

        m_items->write(key, "ours");
        QCOMPARE(m_items->read(key), std::optional<QByteArray>("ours"));
        m_items->remove(key);
        QCOMPARE(SecretTool::count(attributesOf(m_service, key)), 1);
        QCOMPARE(SecretTool::lookup(attributesOf(m_service, key)), QByteArray("theirs"));
    }

    // One key with an item in the default collection and another in a second collection
    // (another writer, a keyring copied over) is one key: listed once, and a write leaves
    // exactly one item holding the new value.
    void keyInTwoCollectionsIsOneKey()
    {
        const QString key = QStringLiteral("profile:twice");
        m_items->write(key, "first");
        SecondCollection second;
        QVERIFY(!second.path.isEmpty());
        QVERIFY(!SecretService::createItem(second.path, QStringLiteral("Brellow: ") + key, itemAttributes(m_service, key), "second").isEmpty());
        m_items->write(QStringLiteral("device"), "d");
        QCOMPARE(SecretTool::count(attributesOf(m_service, key)), 2);

        QStringList keys = m_items->accounts();
        keys.sort();
        QCOMPARE(keys, (QStringList{QStringLiteral("device"), key}));

        m_items->write(key, "third");
        QCOMPARE(SecretTool::count(attributesOf(m_service, key)), 1);
        QCOMPARE(m_items->read(key), std::optional<QByteArray>("third"));
        m_items->remove(key);
        QCOMPARE(SecretTool::count(attributesOf(m_service, key)), 0);
    }

    // An item of ours in a collection that is locked (and cannot be unlocked here: no prompt
    // can be shown) makes every operation that would touch it fail as "locked"; never does it
    // read as an empty list, an absent item, or a write or delete that went elsewhere.
    void lockedCollectionIsAFailure_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("listing") << Operation::accounts << QStringLiteral("cannot be listed");
        QTest::newRow("reading") << Operation::read << QStringLiteral("cannot be read");
        QTest::newRow("writing") << Operation::write << QStringLiteral("cannot be saved");
        QTest::newRow("deleting") << Operation::remove << QStringLiteral("cannot be removed");
        QTest::newRow("loading the accounts") << Operation::load << QStringLiteral("cannot be listed");
    }

    void lockedCollectionIsAFailure()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, sentence);
        const QString key = QStringLiteral("profile:0f8fad5b-d9cb-469f-a165-70867728950e");
        SecondCollection second;
        QVERIFY(!second.path.isEmpty());
        QVERIFY(!SecretService::createItem(second.path, QStringLiteral("Brellow: ") + key, itemAttributes(m_service, key), "kept").isEmpty());
        QVERIFY(SecretService::lock(second.path));
        const auto unlock = qScopeGuard([&] { SecretService::unlock(second.path, second.password); });

        const std::optional<KeychainError> error = failureOf(operation, *m_items, key);
        QVERIFY2(error, "the operation did not fail");
        QCOMPARE(error->cause(), KeychainError::Cause::locked);
        QVERIFY2(error->description().contains(sentence), qPrintable(error->description()));
        // Nothing was written beside the locked item.
        QCOMPARE(SecretTool::count(attributesOf(m_service, key)), 1);

        QVERIFY(SecretService::unlock(second.path, second.password));
        QCOMPARE(m_items->read(key), std::optional<QByteArray>("kept"));
        QCOMPARE(m_items->accounts(), QStringList{key});
    }

    // Text that C strings or the keyring would alter must not address another item.
    void unfaithfulTextIsRefused_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("key");
        QTest::newRow("nul in key") << QString() << QStringLiteral("profile:a") + QChar(0) + QStringLiteral("b");
        QTest::newRow("unpaired surrogate in key") << QString() << QStringLiteral("profile:") + QChar(0xdc00);
        QTest::newRow("nul in service") << QString(QChar(0)) + QStringLiteral("tail") << QStringLiteral("profile:a");
    }

    void unfaithfulTextIsRefused()
    {
        QFETCH(QString, service);
        QFETCH(QString, key);
        KeychainItems items(service.isNull() ? m_service : m_service + service);
        const auto refused = [](const std::function<void()> &operation) {
            try {
                operation();
            } catch (const KeychainError &error) {
                return error.status() == KeychainError::invalidParameter;
            }
            return false;
        };
        QVERIFY(refused([&] { items.write(key, "x"); }));
        QVERIFY(refused([&] { items.read(key); }));
        QVERIFY(refused([&] { items.remove(key); }));
        QCOMPARE(SecretTool::count({QStringLiteral("service"), m_service}), 0);
        QCOMPARE(SecretTool::count(attributesOf(m_service, QStringLiteral("profile:a"))), 0);
    }

    void fieldsAreKept()
    {
        const KeychainItems items(QStringLiteral("s"), QStringLiteral("group"), true);
        QCOMPARE(items.service(), QStringLiteral("s"));
        QCOMPARE(items.accessGroup(), std::optional<QString>(QStringLiteral("group")));
        QVERIFY(items.dataProtection());
        const KeychainItems application = KeychainItems::forApplication();
        QCOMPARE(application.service(), QStringLiteral("app.brellow.Brellow"));
        QCOMPARE(application.accessGroup(), std::nullopt);
        QVERIFY(application.dataProtection());
    }

    void tokenStoreKeepsTheDeviceItem()
    {
        TokenStore tokens(m_service);
        QCOMPARE(tokens.load(), std::nullopt);
        tokens.remove();

        const StoredDevice device{QStringLiteral("https://panel.example"), QStringLiteral("d1"), QStringLiteral("tok")};
        tokens.save(device);
        tokens.save(device);
        QCOMPARE(tokens.load(), device);
        QCOMPARE(m_items->accounts(), QStringList{QStringLiteral("device")});
        QCOMPARE(StoredDevice::fromJson(SecretTool::lookup(attributesOf(m_service, QStringLiteral("device")))), device);

        tokens.remove();
        QCOMPARE(tokens.load(), std::nullopt);
    }

    void tokenStoreReportsARecordThatDoesNotDecode()
    {
        m_items->write(QStringLiteral("device"), "not a record");
        QVERIFY_THROWS_EXCEPTION(DecodingError, TokenStore(m_service).load());
        QCOMPARE(m_items->read(QStringLiteral("device")), std::optional<QByteArray>("not a record"));
    }
};

QTEST_GUILESS_MAIN(KeychainItemsTest)
#include "tst_keychain_items.moc"
