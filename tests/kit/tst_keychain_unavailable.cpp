// The keychain store when no Secret Service can be reached: every operation fails with a
// KeychainError that says what is missing, and nothing is written anywhere instead (no
// plaintext fallback). This executable points D-Bus elsewhere before libsecret is first used,
// so it needs no keyring of its own.
#include "PrivateKeyring.h"
#include "accounts/AccountStore.h"
#include "secrets/KeychainError.h"
#include "secrets/KeychainItems.h"
#include "secrets/TokenStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

const QString service = QStringLiteral("app.brellow.Brellow.test.unavailable");
const QString missingService = QStringLiteral("The desktop keyring (Secret Service) is not available: ");
const QStringList throwAwayDirs = {QStringLiteral("home"), QStringLiteral("config"), QStringLiteral("data"),
                                   QStringLiteral("cache"), QStringLiteral("state"), QStringLiteral("runtime")};

enum class Operation {
    accounts,
    read,
    write,
    remove,
    tokenLoad,
    tokenSave,
    tokenRemove,
    storeLoad,
    storeSave,
    storeRemove,
    storeMigrate,
};

void perform(Operation operation)
{
    KeychainItems items(service, std::nullopt, true);
    TokenStore tokens(service);
    AccountStore store(std::make_shared<KeychainItems>(service));
    Account account;
    account.id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    account.panelURL = QStringLiteral("https://panel.example");
    account.deviceID = QStringLiteral("d");
    account.deviceToken = QStringLiteral("secret-token");
    account.created = QDateTime::currentDateTimeUtc();
    switch (operation) {
    case Operation::accounts:
        items.accounts();
        break;
    case Operation::read:
        items.read(QStringLiteral("device"));
        break;
    case Operation::write:
        items.write(QStringLiteral("device"), "secret bytes");
        break;
    case Operation::remove:
        items.remove(QStringLiteral("device"));
        break;
    case Operation::tokenLoad:
        tokens.load();
        break;
    case Operation::tokenSave:
        tokens.save({QStringLiteral("p"), QStringLiteral("d"), QStringLiteral("secret-token")});
        break;
    case Operation::tokenRemove:
        tokens.remove();
        break;
    case Operation::storeLoad:
        store.load();
        break;
    case Operation::storeSave:
        store.save(account);
        break;
    case Operation::storeRemove:
        store.remove(account.id);
        break;
    case Operation::storeMigrate:
        store.migrateLegacy({}, QDateTime::currentDateTimeUtc());
        break;
    }
}

void addOperationRows()
{
    QTest::addColumn<Operation>("operation");
    QTest::newRow("accounts") << Operation::accounts;
    QTest::newRow("read") << Operation::read;
    QTest::newRow("write") << Operation::write;
    QTest::newRow("delete") << Operation::remove;
    QTest::newRow("token load") << Operation::tokenLoad;
    QTest::newRow("token save") << Operation::tokenSave;
    QTest::newRow("token delete") << Operation::tokenRemove;
    QTest::newRow("account load") << Operation::storeLoad;
    QTest::newRow("account save") << Operation::storeSave;
    QTest::newRow("account delete") << Operation::storeRemove;
    QTest::newRow("migration") << Operation::storeMigrate;
}

// The error the operation failed with; a failure of the test when it did not fail so.
std::optional<KeychainError> failure(Operation operation)
{
    try {
        perform(operation);
    } catch (const KeychainError &error) {
        qInfo("%s", qPrintable(error.description()));
        return error;
    } catch (const std::exception &error) {
        qWarning("unexpected error: %s", error.what());
    }
    return std::nullopt;
}

} // namespace

Q_DECLARE_METATYPE(Operation)

class KeychainUnavailableTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QTemporaryDir m_scratch;

    // Everything that appeared under the throw-away HOME and XDG directories.
    QStringList writtenFiles() const
    {
        QStringList found;
        QDirIterator it(m_root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = QDir(m_root.path()).relativeFilePath(it.next());
            if (!throwAwayDirs.contains(path))
                found.append(path);
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid() && m_scratch.isValid());
        for (const QString &dir : throwAwayDirs)
            QVERIFY(QDir(m_root.path()).mkpath(dir));
        QFile::setPermissions(m_root.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("HOME", QFile::encodeName(m_root.filePath(QStringLiteral("home"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("data"))));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("cache"))));
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_root.filePath(QStringLiteral("state"))));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_root.filePath(QStringLiteral("runtime"))));
        // No display either, so that D-Bus cannot autolaunch a bus of its own.
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(m_scratch.filePath(QStringLiteral("no-such-bus"))));
    }

    // Runs first: once a session bus has been reached, D-Bus keeps that connection.
    void noSessionBus_data() { addOperationRows(); }

    void noSessionBus()
    {
        QFETCH(Operation, operation);
        const std::optional<KeychainError> error = failure(operation);
        QVERIFY2(error, "the operation did not fail with a KeychainError");
        QVERIFY2(error->description().startsWith(missingService), qPrintable(error->description()));
        QVERIFY2(error->description().size() > missingService.size(), "the reason is missing");
        QVERIFY2(!error->description().contains(QStringLiteral("secret-token")), qPrintable(error->description()));
        QCOMPARE(writtenFiles(), QStringList());
    }

    // A session bus on which nobody provides org.freedesktop.secrets (and nothing can be
    // activated): a private dbus-daemon without service directories.
    void busWithoutSecretService_data() { addOperationRows(); }

    void busWithoutSecretService()
    {
        static bool started = false;
        if (!started) {
            const QString socket = m_scratch.filePath(QStringLiteral("bus"));
            const QString config = m_scratch.filePath(QStringLiteral("bus.conf"));
            QFile file(config);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(privateBusConfig(socket));
            file.close();
            // The daemon must outlive this process: D-Bus ends a process whose session bus
            // goes away. A watcher stops it once this test has exited.
            const QString script = QStringLiteral(
                "dbus-daemon --nofork --config-file=\"$1\" & d=$!; "
                "while kill -0 \"$2\" 2>/dev/null; do sleep 0.2; done; kill \"$d\"");
            QProcess daemon;
            daemon.setProgram(QStringLiteral("sh"));
            daemon.setArguments({QStringLiteral("-c"), script, QStringLiteral("sh"), config,
                                 QString::number(QCoreApplication::applicationPid())});
            // Not on the test's own output, which the test runner waits on.
            daemon.setStandardOutputFile(QProcess::nullDevice());
            daemon.setStandardErrorFile(QProcess::nullDevice());
            QVERIFY(daemon.startDetached());
            QVERIFY(QTest::qWaitFor([&] { return QFile::exists(socket); }, 10000));
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(socket));
            started = true;
        }

        QFETCH(Operation, operation);
        const std::optional<KeychainError> error = failure(operation);
        QVERIFY2(error, "the operation did not fail with a KeychainError");
        QVERIFY2(error->description().startsWith(missingService), qPrintable(error->description()));
        QVERIFY2(error->description().contains(QStringLiteral("org.freedesktop.secrets")), qPrintable(error->description()));
        QVERIFY2(!error->description().contains(QStringLiteral("secret-token")), qPrintable(error->description()));
        QCOMPARE(writtenFiles(), QStringList());
    }
};

QTEST_GUILESS_MAIN(KeychainUnavailableTest)
#include "tst_keychain_unavailable.moc"
