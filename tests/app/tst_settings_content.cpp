#include "ui/SettingsContent.h"

#include <QTest>

Q_DECLARE_METATYPE(std::optional<EngineStatus>)
Q_DECLARE_METATYPE(std::optional<Account>)

namespace {

std::optional<EngineStatus> status(bool allowIncoming)
{
    EngineStatus engine;
    engine.allowIncoming = allowIncoming;
    return engine;
}

std::optional<Account> accountAt(const QString &panelURL)
{
    Account account;
    account.id = QStringLiteral("7d1c2a4e-0000-4000-8000-000000000001");
    account.panelURL = panelURL;
    return account;
}

const QUrl defaultPanel(QStringLiteral("https://brellow.gridwell.net"));

} // namespace

// The settings window's values: the incoming-connections switch, the usage switch and the links.
class SettingsContentTest : public QObject
{
    Q_OBJECT

private slots:
    void incomingSwitch_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<std::optional<EngineStatus>>("engine");
        QTest::addColumn<bool>("value");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("line");

        const QString connect = QStringLiteral("Connect to change this.");
        const QString on = QStringLiteral("On: other Devices may open connections to this computer, as your Access rules allow.");
        const QString off = QStringLiteral("Off: other Devices cannot open connections to this computer.");
        QTest::newRow("not connected, no status") << false << std::optional<EngineStatus>() << false << false << connect;
        QTest::newRow("not connected, a status that allows: shown on, still disabled") << false << status(true) << true << false << connect;
        QTest::newRow("connected, no status yet: off and enabled") << true << std::optional<EngineStatus>() << false << true << off;
        QTest::newRow("connected, allowed") << true << status(true) << true << true << on;
        QTest::newRow("connected, not allowed") << true << status(false) << false << true << off;
    }

    void incomingSwitch()
    {
        QFETCH(bool, connected);
        QFETCH(std::optional<EngineStatus>, engine);
        QTEST(SettingsContent::incomingValue(engine), "value");
        QTEST(SettingsContent::incomingEnabled(connected), "enabled");
        QTEST(SettingsContent::incomingLine(connected, engine), "line");
    }

    void usageSwitchOnlyWithACollector()
    {
        QVERIFY(!SettingsContent::showsUsage(QString()));
        QVERIFY(SettingsContent::showsUsage(QStringLiteral("https://stats.example/api/track")));
        QCOMPARE(SettingsContent::usageLine(),
                 QStringLiteral("Only that the app opened, signed in, connected or disconnected, with the app and Linux version. Never names, "
                                "addresses or traffic."));
    }

    void versionTitle()
    {
        QCOMPARE(SettingsContent::versionTitle(QStringLiteral("1.0.0 (1)")), QStringLiteral("Brellow 1.0.0 (1)"));
    }

    void panelLinks_data()
    {
        QTest::addColumn<std::optional<Account>>("active");
        QTest::addColumn<QString>("privacy");
        QTest::addColumn<QString>("terms");

        QTest::newRow("no Account: the default Panel")
            << std::optional<Account>() << "https://brellow.gridwell.net/privacy" << "https://brellow.gridwell.net/terms";
        QTest::newRow("the active Account's Panel")
            << accountAt(QStringLiteral("https://panel.brellow.app")) << "https://panel.brellow.app/privacy" << "https://panel.brellow.app/terms";
        QTest::newRow("a Panel under a path keeps it")
            << accountAt(QStringLiteral("https://self.example/brellow")) << "https://self.example/brellow/privacy"
            << "https://self.example/brellow/terms";
        QTest::newRow("a trailing slash is not doubled")
            << accountAt(QStringLiteral("http://127.0.0.1:8080/")) << "http://127.0.0.1:8080/privacy" << "http://127.0.0.1:8080/terms";
        QTest::newRow("a Panel text that is no URL: the default Panel")
            << accountAt(QStringLiteral("https://bad host/")) << "https://brellow.gridwell.net/privacy" << "https://brellow.gridwell.net/terms";
        QTest::newRow("an empty Panel text: the default Panel")
            << accountAt(QString()) << "https://brellow.gridwell.net/privacy" << "https://brellow.gridwell.net/terms";
    }

    void panelLinks()
    {
        QFETCH(std::optional<Account>, active);
        const QUrl base = SettingsContent::basePanelURL(active, defaultPanel);
        QTEST(SettingsContent::appending(base, QStringLiteral("privacy")).toString(), "privacy");
        QTEST(SettingsContent::appending(base, QStringLiteral("terms")).toString(), "terms");
    }

    void emailLink()
    {
        QCOMPARE(SettingsContent::emailURL(QStringLiteral("brellow.app")).toString(), QStringLiteral("https://brellow.app/email"));
    }
};

QTEST_GUILESS_MAIN(SettingsContentTest)
#include "tst_settings_content.moc"
