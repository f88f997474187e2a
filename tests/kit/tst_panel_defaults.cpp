#include "panel/PanelDefaults.h"

#include "BuildSettings.h"

#include <QTest>

class PanelDefaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void origin_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("origin"); // empty: none

        QTest::newRow("plain https") << "https://brellow.gridwell.net" << "https://brellow.gridwell.net";
        QTest::newRow("upper case") << "HTTPS://Brellow.Gridwell.NET" << "https://brellow.gridwell.net";
        QTest::newRow("lone slash") << "https://p.example/" << "https://p.example";
        QTest::newRow("spaces and tabs") << " \thttps://p.example/\t " << "https://p.example";
        QTest::newRow("explicit 443") << "https://p.example:443" << "https://p.example";
        QTest::newRow("explicit 80 on http") << "http://p.example:80/" << "http://p.example";
        QTest::newRow("443 on http kept") << "http://p.example:443" << "http://p.example:443";
        QTest::newRow("other port") << "https://p.example:8443" << "https://p.example:8443";
        QTest::newRow("loopback") << "http://127.0.0.1:4000" << "http://127.0.0.1:4000";
        QTest::newRow("ipv6") << "http://[::1]:4000/" << "http://[::1]:4000";
        QTest::newRow("path") << "https://p.example/x" << "";
        QTest::newRow("double slash") << "https://p.example//" << "";
        QTest::newRow("query") << "https://p.example/?a=1" << "";
        QTest::newRow("empty query") << "https://p.example?" << "";
        QTest::newRow("fragment") << "https://p.example#top" << "";
        QTest::newRow("empty fragment") << "https://p.example/#" << "";
        QTest::newRow("user") << "https://me@p.example" << "";
        QTest::newRow("user and password") << "https://me:pw@p.example" << "";
        QTest::newRow("empty user") << "https://@p.example" << "";
        QTest::newRow("ftp") << "ftp://p.example" << "";
        QTest::newRow("no host") << "https://" << "";
        QTest::newRow("no scheme") << "p.example" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("inner space") << "https://p example" << "";
    }

    void origin()
    {
        QFETCH(QString, url);
        QFETCH(QString, origin);
        QCOMPARE(PanelDefaults::origin(url).value_or(QString()), origin);
    }

    void allows_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("allowed");

        const QStringList none;
        QTest::newRow("default panel") << "https://brellow.gridwell.net" << none << true;
        QTest::newRow("second host, trailing slash") << "https://panel.brellow.app/" << none << true;
        QTest::newRow("third host, explicit 443") << "https://LOGIN.brellow.app:443" << none << true;
        QTest::newRow("trusted host over http") << "http://brellow.gridwell.net" << none << false;
        QTest::newRow("trusted host, other port") << "https://brellow.gridwell.net:8443" << none << false;
        QTest::newRow("trusted host with a path") << "https://brellow.gridwell.net/x" << none << false;
        QTest::newRow("look-alike host") << "https://brellow.gridwell.net.evil.example" << none << false;
        QTest::newRow("subdomain") << "https://a.brellow.gridwell.net" << none << false;
        QTest::newRow("unknown host") << "https://evil.example" << none << false;
        QTest::newRow("extra entry") << "http://127.0.0.1:4000/" << QStringList{"http://127.0.0.1:4000"} << true;
        QTest::newRow("extra, other port") << "http://127.0.0.1:4001" << QStringList{"http://127.0.0.1:4000"} << false;
        QTest::newRow("extra, other scheme") << "https://127.0.0.1:4000" << QStringList{"http://127.0.0.1:4000"} << false;
        QTest::newRow("bad extra entries skipped") << "https://self.example"
                                                   << QStringList{"nonsense", "https://self.example/path", "https://self.example"}
                                                   << true;
        QTest::newRow("only bad extra entries") << "https://self.example" << QStringList{"https://self.example/path"} << false;
        QTest::newRow("unparsable url") << "https://" << QStringList{"https://"} << false;
    }

    void allows()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, extra);
        QFETCH(bool, allowed);
        QCOMPARE(PanelDefaults::allows(url, extra), allowed);
    }

    void builtInSettings()
    {
        QCOMPARE(PanelDefaults::builtInURL(), QUrl(QString::fromUtf8(BuildSettings::panelURL)));
        QCOMPARE(PanelDefaults::hosts().size(), 3);
        // The first trusted host is the default Panel's, so the default Panel is always trusted.
        QCOMPARE(PanelDefaults::hosts().first(), PanelDefaults::builtInURL().host());
        QVERIFY(PanelDefaults::allows(PanelDefaults::builtInURL().toString(), {}));
    }

    void environmentOverrides()
    {
        qunsetenv("BRELLOW_PANEL_URL");
        qunsetenv("BRELLOW_EXTRA_PANELS");
        QCOMPARE(PanelDefaults::url(), PanelDefaults::builtInURL());
        QCOMPARE(PanelDefaults::extraPanels(), QStringList());

        qputenv("BRELLOW_PANEL_URL", "http://127.0.0.1:4100/");
        qputenv("BRELLOW_EXTRA_PANELS", " http://127.0.0.1:4100 ,,https://self.example ");
        QCOMPARE(PanelDefaults::url(), QUrl("http://127.0.0.1:4100/"));
        QCOMPARE(PanelDefaults::extraPanels(), (QStringList{"http://127.0.0.1:4100", "https://self.example"}));
        QVERIFY(PanelDefaults::allows(PanelDefaults::url().toString(), PanelDefaults::extraPanels()));

        // A value that is no Panel base URL is refused, not half-used.
        for (const char *bad : {"not a url", "https://p.example/path", "ftp://p.example", "https://me@p.example"}) {
            qputenv("BRELLOW_PANEL_URL", bad);
            QCOMPARE(PanelDefaults::url(), PanelDefaults::builtInURL());
        }
        qunsetenv("BRELLOW_PANEL_URL");
        qunsetenv("BRELLOW_EXTRA_PANELS");
    }
};

QTEST_GUILESS_MAIN(PanelDefaultsTest)
#include "tst_panel_defaults.moc"
