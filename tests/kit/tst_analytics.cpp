#include "analytics/Analytics.h"
#include "analytics/AnalyticsConfig.h"
#include "defaults/Defaults.h"
#include "panel/NetworkTransport.h"

#include "PanelSim.h"

#include <QJsonObject>
#include <QTcpServer>
#include <QTest>
#include <QUuid>

Q_DECLARE_METATYPE(UsageEvent)

namespace {

const Analytics::Properties base{
    {"version", "1.0"}, {"os", "linux"}, {"os_version", "Debian 12"}, {"arch", "x86_64"}, {"locale", "en_GB"}};

} // namespace

class AnalyticsTest : public QObject
{
    Q_OBJECT

    PanelSim sim;

    Analytics analytics(Defaults &defaults, const QString &endpoint) const
    {
        return Analytics(endpoint, QStringLiteral("14"), defaults, std::make_shared<NetworkTransport>(), base);
    }
    QString collector() const { return sim.url("/sim/usage").toString(); }

private slots:
    void initTestCase() { QVERIFY2(sim.start(), qPrintable(sim.errorString())); }
    void init() { QVERIFY(sim.reset()); }

    void buildConfiguration()
    {
        // This build ships without a collector: the feature is off and the switch hidden.
        QCOMPARE(AnalyticsConfig::rybbitURL(), QString());
        QCOMPARE(AnalyticsConfig::rybbitSiteID(), QStringLiteral("14"));
        Defaults defaults = Defaults::inMemory();
        QVERIFY(!analytics(defaults, AnalyticsConfig::rybbitURL()).configured());
        QVERIFY(analytics(defaults, collector()).configured());
    }

    // Development and tests point the application at a local collector through the
    // environment; without it the build's setting holds.
    void environmentNamesACollector()
    {
        const auto restore = qScopeGuard([] { qunsetenv("BRELLOW_ANALYTICS_URL"); });
        qputenv("BRELLOW_ANALYTICS_URL", collector().toUtf8());
        QCOMPARE(AnalyticsConfig::rybbitURL(), collector());
        qputenv("BRELLOW_ANALYTICS_URL", "");
        QCOMPARE(AnalyticsConfig::rybbitURL(), QString());
    }

    void rawValues_data()
    {
        QTest::addColumn<UsageEvent>("event");
        QTest::addColumn<QString>("raw");
        QTest::newRow("app opened") << UsageEvent::appOpened << "app_opened";
        QTest::newRow("signed in") << UsageEvent::signedIn << "signed_in";
        QTest::newRow("connected") << UsageEvent::connected << "connected";
        QTest::newRow("disconnected") << UsageEvent::disconnected << "disconnected";
    }

    void rawValues()
    {
        QFETCH(UsageEvent, event);
        QFETCH(QString, raw);
        QCOMPARE(rawValue(event), raw);
    }

    void nothingSentWhenOff_data()
    {
        QTest::addColumn<QString>("endpoint"); // "collector": the sim's
        QTest::addColumn<QVariant>("shareUsage"); // invalid: unset

        QTest::newRow("no endpoint, switch unset") << "" << QVariant();
        QTest::newRow("no endpoint, switch on") << "" << QVariant(true);
        QTest::newRow("switch off") << "collector" << QVariant(false);
        QTest::newRow("unparsable endpoint") << "http://exa mple/" << QVariant();
    }

    void nothingSentWhenOff()
    {
        QFETCH(QString, endpoint);
        QFETCH(QVariant, shareUsage);
        Defaults defaults = Defaults::inMemory();
        if (shareUsage.isValid())
            defaults.setBool(QStringLiteral("shareUsage"), shareUsage.toBool());
        Analytics sender = analytics(defaults, endpoint == u"collector" ? collector() : endpoint);
        awaitRethrowing(sender.send(UsageEvent::appOpened));
        QCOMPARE(sim.requestCount("usage"), 0);
        // The identifier is made only for an event that is actually sent.
        QVERIFY(!defaults.contains(QStringLiteral("installID")));
    }

    void sentWhenConfiguredAndAllowed_data()
    {
        QTest::addColumn<QVariant>("shareUsage");
        QTest::newRow("switch unset") << QVariant();
        QTest::newRow("switch on") << QVariant(true);
        QTest::newRow("switch stored as text") << QVariant(QStringLiteral("no"));
        QTest::newRow("switch stored as number") << QVariant(0.0);
    }

    void sentWhenConfiguredAndAllowed()
    {
        QFETCH(QVariant, shareUsage);
        Defaults defaults = Defaults::inMemory();
        if (shareUsage.typeId() == QMetaType::Bool)
            defaults.setBool(QStringLiteral("shareUsage"), shareUsage.toBool());
        else if (shareUsage.typeId() == QMetaType::QString)
            defaults.setString(QStringLiteral("shareUsage"), shareUsage.toString());
        else if (shareUsage.typeId() == QMetaType::Double)
            defaults.setNumber(QStringLiteral("shareUsage"), shareUsage.toDouble());
        Analytics sender = analytics(defaults, collector());
        QVERIFY(sender.enabled());
        awaitRethrowing(sender.send(UsageEvent::signedIn));

        const QJsonArray events = sim.usageEvents();
        QCOMPARE(events.size(), 1);
        const QJsonObject event = events.first().toObject();
        QCOMPARE(event.keys(), (QStringList{"event", "install_id", "props", "site_id"}));
        QCOMPARE(event.value("site_id").toString(), QStringLiteral("14"));
        QCOMPARE(event.value("event").toString(), QStringLiteral("signed_in"));
        const QString installID = event.value("install_id").toString();
        QCOMPARE(installID, defaults.string(QStringLiteral("installID")).value_or(QString()));
        QVERIFY(!QUuid::fromString(installID).isNull());
        QCOMPARE(installID, installID.toUpper());
        QJsonObject expectedProps;
        for (auto it = base.cbegin(); it != base.cend(); ++it)
            expectedProps.insert(it.key(), it.value());
        QCOMPARE(event.value("props").toObject(), expectedProps);
    }

    void installIDIsKeptAndPropsOverrideBase()
    {
        Defaults defaults = Defaults::inMemory();
        Analytics sender = analytics(defaults, collector());
        awaitRethrowing(sender.send(UsageEvent::connected, {{"os", "custom"}, {"extra", "1"}}));
        awaitRethrowing(sender.send(UsageEvent::disconnected));

        const QJsonArray events = sim.usageEvents();
        QCOMPARE(events.size(), 2);
        const QJsonObject first = events[0].toObject();
        const QJsonObject second = events[1].toObject();
        QCOMPARE(first.value("install_id"), second.value("install_id"));
        QCOMPARE(first.value("props").toObject().value("os").toString(), QStringLiteral("custom"));
        QCOMPARE(first.value("props").toObject().value("extra").toString(), QStringLiteral("1"));
        QCOMPARE(first.value("props").toObject().value("arch").toString(), QStringLiteral("x86_64"));
        // The override holds for that event only.
        QCOMPARE(second.value("props").toObject().value("os").toString(), QStringLiteral("linux"));
        QVERIFY(!second.value("props").toObject().contains("extra"));
    }

    void switchingOffStopsLaterEvents()
    {
        Defaults defaults = Defaults::inMemory();
        Analytics sender = analytics(defaults, collector());
        awaitRethrowing(sender.send(UsageEvent::appOpened));
        sender.setEnabled(false);
        QCOMPARE(defaults.boolValue(QStringLiteral("shareUsage")), std::optional(false));
        awaitRethrowing(sender.send(UsageEvent::connected));
        QCOMPARE(sim.requestCount("usage"), 1);
    }

    void failuresHaveNoVisibleEffect_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("500") << "500";
        QTest::newRow("dropped") << "drop";
        QTest::newRow("nobody listening") << "closed";
    }

    void failuresHaveNoVisibleEffect()
    {
        QFETCH(QString, fault);
        Defaults defaults = Defaults::inMemory();
        QString endpoint = collector();
        if (fault == u"500") {
            QVERIFY(sim.forceAnswer("usage", 500, "{\"error\":true}"));
        } else if (fault == u"drop") {
            QVERIFY(sim.drop("usage", 5));
        } else {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            endpoint = QStringLiteral("http://127.0.0.1:%1/collect").arg(closed.serverPort());
        }
        Analytics sender = analytics(defaults, endpoint);
        awaitRethrowing(sender.send(UsageEvent::appOpened)); // must neither throw nor hang
        QVERIFY(sim.usageEvents().isEmpty());
    }

    void standardBaseDescribesThisBuild()
    {
        const Analytics::Properties properties = Analytics::standardBase();
        QCOMPARE(properties.keys(), (QStringList{"arch", "locale", "os", "os_version", "version"}));
        QCOMPARE(properties.value("os"), QStringLiteral("linux"));
        for (const QString &value : properties)
            QVERIFY(!value.isEmpty());
    }
};

QTEST_GUILESS_MAIN(AnalyticsTest)
#include "tst_analytics.moc"
