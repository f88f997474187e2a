/*
 * Pins down the exact key and value maps that TunnelOptions builds for connecting, for a first
 * start and for signing out. Each case makes sample Accounts with account(), passes one of them as
 * the target together with the full list, and compares the whole map, so an extra key fails a test
 * just as a missing one does. The connect rows spell out the expected maps, and the first-start
 * test then builds its own expectation on the result of connect().
 */
#include "tunnel/TunnelOptions.h"

#include <QTest>

namespace {

// Device id and token take the first four characters of the id, so idB gives "dev-bbbb" and
// "token-bbbb". The sign-out rows spell these out as literals and must change along with this
// helper.
Account account(const QString &id, bool ownState)
{
    Account a;
    a.id = id;
    a.panelURL = QStringLiteral("https://panel.brellow.app");
    a.deviceID = QStringLiteral("dev-") + id.left(4);
    a.deviceToken = QStringLiteral("token-") + id.left(4);
    a.created = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    a.ownState = ownState;
    return a;
}

// The ids differ within their first four characters, which keeps the derived device ids and tokens
// distinct: a mix-up between Accounts shows in the comparison.
const QString idA = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
const QString idB = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
const QString idC = QStringLiteral("cccccccc-0000-4000-8000-000000000003");

} // namespace

class TunnelOptionsTest : public QObject
{
    Q_OBJECT

private slots:
    void connectCarriesCredentialsAndProfiles_data()
    {
        QTest::addColumn<QList<Account>>("all");
        QTest::addColumn<int>("target");
        QTest::addColumn<std::optional<QString>>("hostname");
        QTest::addColumn<StartOptions>("expected");

        const Account a = account(idA, false);
        const Account b = account(idB, true);
        const Account c = account(idC, true);
        const StartOptions credentialsOfA{{"panel_url", a.panelURL}, {"device_id", a.deviceID}, {"device_token", a.deviceToken}};
        // Takes the options by value, so the credentials stay unchanged for the rows that reuse
        // them.
        const auto with = [](StartOptions options, std::initializer_list<std::pair<QString, QString>> extra) {
            for (const auto &[key, value] : extra)
                options.insert(key, value);
            return options;
        };
        const StartOptions credentialsOfB{{"panel_url", b.panelURL}, {"device_id", b.deviceID}, {"device_token", b.deviceToken}};

        QTest::newRow("default state: no profile, others listed")
            << QList<Account>{a, b, c} << 0 << std::optional<QString>() << with(credentialsOfA, {{"profiles", idB + "," + idC}});
        // "profiles" follows the list, not the target: from c, a, b it is idC then idB. The target
        // stays in it, and a is skipped because it has no state of its own.
        QTest::newRow("own state: its profile, list order kept")
            << QList<Account>{c, a, b} << 2 << std::optional<QString>() << with(credentialsOfB, {{"profile", idB}, {"profiles", idC + "," + idB}});
        QTest::newRow("no own-state Account: empty profiles still present")
            << QList<Account>{a} << 0 << std::optional<QString>() << with(credentialsOfA, {{"profiles", ""}});
        QTest::newRow("duplicates are kept")
            << QList<Account>{b, b} << 0 << std::optional<QString>() << with(credentialsOfB, {{"profile", idB}, {"profiles", idB + "," + idB}});
        QTest::newRow("hostname given")
            << QList<Account>{a} << 0 << std::optional<QString>(QStringLiteral("studio")) << with(credentialsOfA, {{"profiles", ""}, {"hostname", "studio"}});
        // The optional holds an empty string here, unlike the rows with no value; both must give
        // no "hostname" key.
        QTest::newRow("empty hostname left out")
            << QList<Account>{a} << 0 << std::optional<QString>(QString()) << with(credentialsOfA, {{"profiles", ""}});
    }

    void connectCarriesCredentialsAndProfiles()
    {
        QFETCH(QList<Account>, all);
        QFETCH(int, target);
        QFETCH(std::optional<QString>, hostname);
        QFETCH(StartOptions, expected);
        QCOMPARE(TunnelOptions::connect(all.at(target), all, hostname), expected);
    }

    void firstStartAddsCoordinatorAndKey()
    {
        const Account a = account(idA, false);
        const Account b = account(idB, true);
        // Everything connect() yields must reappear here, with only the coordinator and the key
        // added.
        StartOptions expected = TunnelOptions::connect(b, {a, b}, QStringLiteral("desk"));
        expected.insert(QStringLiteral("coordinator_url"), QStringLiteral("https://coord.example"));
        expected.insert(QStringLiteral("auth_key"), QStringLiteral("key-1"));
        QCOMPARE(TunnelOptions::firstStart(b, {a, b}, QStringLiteral("https://coord.example"), QStringLiteral("key-1"), QStringLiteral("desk")),
                 expected);
        // An empty hostname is left out here too.
        QVERIFY(!TunnelOptions::firstStart(a, {a}, QStringLiteral("c"), QStringLiteral("k"), QString()).contains(QStringLiteral("hostname")));
    }

    void signOut_data()
    {
        QTest::addColumn<bool>("ownState");
        QTest::addColumn<StartOptions>("expected");
        const Account c = account(idC, true);
        // The list holds idB twice and idC once, so "profiles" is idC alone, while "profile" still
        // names idB.
        QTest::newRow("own state: forget its profile, not listed")
            << true
            << StartOptions{{"panel_url", "https://panel.brellow.app"}, {"device_id", "dev-bbbb"}, {"device_token", "token-bbbb"},
                            {"profile", idB}, {"profiles", idC}, {"sign_out", "1"}, {"forget", "1"}};
        // Without its own state the Account gets neither "profile" nor "forget", but "sign_out" is
        // still sent.
        QTest::newRow("default state: nothing to forget")
            << false
            << StartOptions{{"panel_url", "https://panel.brellow.app"}, {"device_id", "dev-bbbb"}, {"device_token", "token-bbbb"},
                            {"profiles", idC}, {"sign_out", "1"}};
    }

    void signOut()
    {
        QFETCH(bool, ownState);
        QFETCH(StartOptions, expected);
        const Account b = account(idB, ownState);
        // The Account is listed twice: every entry with its id is left out of "profiles".
        QCOMPARE(TunnelOptions::signOut(b, {b, account(idC, true), b}), expected);
    }
};

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TunnelOptionsTest)
#include "tst_tunnel_options.moc"
