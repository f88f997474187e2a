// The keychain store against a gnome-keyring of its own, on a private bus, so that the test
// may do what it must not do to the keyring the other tests share: restart the daemon and lock
// the default collection. Qt runs its own event loop here (QT_NO_GLIB=1), as it may in the
// application: then nothing delivers GLib's D-Bus signals, and libsecret never hears that the
// daemon it first talked to has gone.
#include "secrets/KeychainError.h"
#include "secrets/KeychainItems.h"

#include "KeyringTools.h"
#include "PrivateKeyring.h"

#include <QCoreApplication>
#include <QTest>

using KeyringTools::SecretService;
using KeyringTools::SecretTool;

namespace {

enum class Operation { accounts, read, write, remove };

QStringList attributesOf(const QString &service, const QString &key)
{
    return {QStringLiteral("service"), service, QStringLiteral("account"), key};
}

} // namespace

Q_DECLARE_METATYPE(Operation)

class KeychainDaemonTest : public QObject
{
    Q_OBJECT

    PrivateKeyring m_keyring;
    QString m_service;
    std::optional<KeychainItems> m_items;

private slots:
    void initTestCase()
    {
        // Set by main() before the application object exists; a test that ran with GLib's
        // loop would not show what it is meant to.
        QCOMPARE(qgetenv("QT_NO_GLIB"), QByteArray("1"));
        const QString problem = m_keyring.start();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString keyring = KeyringTools::keyringProblem();
        QVERIFY2(keyring.isEmpty(), qPrintable(keyring));
    }

    void init()
    {
        m_service = KeyringTools::uniqueService(QStringLiteral("daemon"));
        m_items.emplace(m_service);
    }

    void cleanup()
    {
        SecretService::unlock(SecretService::aliasedCollection(), m_keyring.password());
        SecretTool::clear({QStringLiteral("service"), m_service});
    }

    // The daemon restarts between two calls (an update, a crash, a new login session): the
    // next call works against the new daemon and sees what the old one had stored.
    void worksAfterTheDaemonRestarts_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::newRow("listing") << Operation::accounts;
        QTest::newRow("reading") << Operation::read;
        QTest::newRow("writing") << Operation::write;
        QTest::newRow("deleting") << Operation::remove;
    }

    void worksAfterTheDaemonRestarts()
    {
        QFETCH(Operation, operation);
        const QString key = QStringLiteral("profile:kept");
        try {
            m_items->write(key, "before");
            QVERIFY(m_keyring.stopDaemon());
            QVERIFY(m_keyring.startDaemon());
            switch (operation) {
            case Operation::accounts:
                QCOMPARE(m_items->accounts(), QStringList{key});
                break;
            case Operation::read:
                QCOMPARE(m_items->read(key), std::optional<QByteArray>("before"));
                break;
            case Operation::write:
                m_items->write(key, "after");
                QCOMPARE(SecretTool::lookup(attributesOf(m_service, key)), QByteArray("after"));
                QCOMPARE(SecretTool::count(attributesOf(m_service, key)), 1);
                break;
            case Operation::remove:
                // A sign-out: the token must not come back at the next start.
                m_items->remove(key);
                QCOMPARE(SecretTool::count(attributesOf(m_service, key)), 0);
                break;
            }
        } catch (const KeychainError &error) {
            QFAIL(qPrintable(QStringLiteral("failed: ") + error.description()));
        }
    }

    // With the daemon gone for good, the operation fails as "unavailable" (after its one
    // retry) and does not hang.
    void failsWhileTheDaemonIsGone()
    {
        m_items->write(QStringLiteral("device"), "x");
        QVERIFY(m_keyring.stopDaemon());
        const auto restart = qScopeGuard([&] { m_keyring.startDaemon(); });
        try {
            m_items->remove(QStringLiteral("device"));
            QFAIL("the delete did not fail");
        } catch (const KeychainError &error) {
            QCOMPARE(error.cause(), KeychainError::Cause::unavailable);
            QVERIFY2(error.description().startsWith(QStringLiteral("The desktop keyring (Secret Service) is not available")),
                     qPrintable(error.description()));
        }
    }

    // The default collection locked, and no prompt to unlock it: a new item cannot be
    // created, and that is a "locked" failure, not a silent nothing.
    void lockedDefaultCollection_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("sentence"); // empty: no failure
        QTest::newRow("listing what it holds") << Operation::accounts << QStringLiteral("cannot be listed");
        QTest::newRow("reading what it holds") << Operation::read << QStringLiteral("cannot be read");
        QTest::newRow("writing a new key") << Operation::write << QStringLiteral("cannot be saved");
        QTest::newRow("deleting what it holds") << Operation::remove << QStringLiteral("cannot be removed");
    }

    void lockedDefaultCollection()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, sentence);
        const QString key = QStringLiteral("profile:locked");
        QVERIFY(KeyringTools::keyringProblem().isEmpty());
        m_items->write(key, "kept");
        const QString collection = SecretService::aliasedCollection();
        QVERIFY(!collection.isEmpty());
        QVERIFY(SecretService::lock(collection));

        std::optional<KeychainError> failure;
        try {
            switch (operation) {
            case Operation::accounts:
                m_items->accounts();
                break;
            case Operation::read:
                m_items->read(key);
                break;
            case Operation::write:
                m_items->write(QStringLiteral("profile:new"), "new");
                break;
            case Operation::remove:
                m_items->remove(key);
                break;
            }
        } catch (const KeychainError &error) {
            qInfo("%s", qPrintable(error.description()));
            failure = error;
        }
        QVERIFY2(failure, "the operation did not fail");
        QCOMPARE(failure->cause(), KeychainError::Cause::locked);
        QVERIFY2(failure->description().contains(sentence), qPrintable(failure->description()));

        QVERIFY(SecretService::unlock(collection, m_keyring.password()));
        QCOMPARE(m_items->accounts(), QStringList{key});
        QCOMPARE(m_items->read(key), std::optional<QByteArray>("kept"));
    }
};

int main(int argc, char **argv)
{
    // Qt's own event loop instead of GLib's, chosen before the application object exists.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    KeychainDaemonTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keychain_daemon.moc"
