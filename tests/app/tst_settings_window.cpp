#include "ModelRig.h"
#include "LogCapture.h"
#include "ViewProbe.h"

#include "analytics/Analytics.h"
#include "desktop/LicencesFile.h"
#include "desktop/LoginItem.h"
#include "panel/PanelDefaults.h"
#include "ui/SettingsViewModel.h"
#include "ui/SettingsWindow.h"

#include <QFile>
#include <QQmlEngine>
#include <QQuickView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using ViewProbe::accessibleName;
using ViewProbe::item;
using ViewProbe::shown;
using ViewProbe::text;

// The settings window over the real model (panel-sim, engine-sim, the keyring), the real login
// item in a throw-away config folder and the installed licences file.
class SettingsWindowTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;
    QList<QUrl> m_opened;

    SettingsViewModel::Services services(const QString &endpoint = QString(), const QString &licences = QString())
    {
        SettingsViewModel::Services services;
        services.openURL = [this](const QUrl &url) {
            m_opened << url;
            return true;
        };
        services.analyticsEndpoint = endpoint;
        services.licencesFile = licences;
        services.executable = QStringLiteral("/usr/bin/brellow");
        return services;
    }

private slots:
    void initTestCase()
    {
        QAccessible::setActive(true);
        const QString problem = KeyringTools::keyringProblem();
        if (!problem.isEmpty())
            QFAIL(qPrintable(QStringLiteral("no keyring: ") + problem));
    }

    void init()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        QFile::remove(LoginItem::entryPath());
        QDir(m_config.path()).rmdir(QStringLiteral("autostart"));
        QFile::remove(m_config.filePath(QStringLiteral("autostart")));
        m_opened.clear();
    }

    // Disconnected, the switch is off and locked with its hint; signed in and connected it
    // follows the engine: a change goes to the engine and the switch shows what the next status
    // reports.
    void incomingConnectionsFollowTheEngine()
    {
        ModelRig rig;
        QVERIFY2(rig.ok, qPrintable(rig.panel.errorString()));
        AppModel &model = rig.makeModel();
        model.start();
        SettingsViewModel settings(model, nullptr, services());
        QVERIFY(!settings.incomingOn());
        QVERIFY(!settings.incomingEnabled());
        QCOMPARE(settings.incomingLine(), QStringLiteral("Connect to change this."));
        settings.setIncoming(true);
        QVERIFY(!rig.messageCommands().contains(QStringLiteral("allow_incoming")));

        QVERIFY(rig.signIn());
        QVERIFY(settings.incomingEnabled());
        QVERIFY(!settings.incomingOn());
        QCOMPARE(settings.incomingLine(), QStringLiteral("Off: other Devices cannot open connections to this computer."));

        settings.setIncoming(true);
        QVERIFY(QTest::qWaitFor([&] { return settings.incomingOn(); }, 10000));
        QVERIFY(rig.messageCommands().contains(QStringLiteral("allow_incoming")));
        QCOMPARE(settings.incomingLine(),
                 QStringLiteral("On: other Devices may open connections to this computer, as your Access rules allow."));
        settings.setIncoming(false);
        QVERIFY(QTest::qWaitFor([&] { return !settings.incomingOn(); }, 10000));

        model.setConnected(false);
        QVERIFY(QTest::qWaitFor([&] { return !settings.incomingEnabled(); }, 10000));
        QCOMPARE(settings.incomingLine(), QStringLiteral("Connect to change this."));
    }

    // The login switch shows the item's real state after each change, also when the desktop
    // refuses it.
    void loginSwitchShowsTheRealOutcome_data()
    {
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("shown");
        QTest::newRow("on") << false << true << true;
        QTest::newRow("off") << false << false << false;
        QTest::newRow("on, refused: stays off") << true << true << false;
    }

    void loginSwitchShowsTheRealOutcome()
    {
        QFETCH(bool, blocked);
        QFETCH(bool, on);
        if (blocked) {
            // A file where the autostart folder should be: the entry cannot be written.
            QFile file(m_config.filePath(QStringLiteral("autostart")));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        SettingsViewModel settings(model, nullptr, services());
        QVERIFY(!settings.atLogin());
        settings.setAtLogin(true);
        if (!on)
            settings.setAtLogin(false);
        QTEST(settings.atLogin(), "shown");
        QCOMPARE(LoginItem().isEnabled(), settings.atLogin());
    }

    void loginSwitchStartsFromTheItem()
    {
        QVERIFY(LoginItem(QStringLiteral("/usr/bin/brellow")).registerItem());
        ModelRig rig;
        QVERIFY(rig.ok);
        SettingsViewModel settings(rig.makeModel(), nullptr, services());
        QVERIFY(settings.atLogin());
    }

    void usageSwitchWritesTheConsent()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        QVERIFY(!SettingsViewModel(model, nullptr, services()).showsUsage());
        SettingsViewModel settings(model, nullptr, services(QStringLiteral("https://stats.example/api/track")));
        QVERIFY(settings.showsUsage());
        QVERIFY(settings.share());
        settings.setShare(false);
        QVERIFY(!settings.share());
        QVERIFY(!model.analytics().enabled());
        QCOMPARE(rig.defaults->boolValue(QStringLiteral("shareUsage")), std::optional<bool>(false));
        settings.setShare(true);
        QVERIFY(model.analytics().enabled());
    }

    void updateButtonFollowsTheUpdater()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        SettingsViewModel settings(rig.makeModel(), nullptr, services());
        QVERIFY(!settings.canCheck());
        settings.setCheckAlwaysEnabled(true);
        QVERIFY(settings.canCheck());
        QVERIFY(settings.versionTitle().startsWith(QStringLiteral("Brellow ")));
    }

    // Without an Account the Panel links lead to the default Panel; the licences link opens the
    // installed file, and nothing when there is none.
    void links()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        QVERIFY(!model.activeAccount());
        const QString licences = LicencesFile::path();
        QVERIFY2(!licences.isEmpty(), "the build tree holds no licences file");
        SettingsViewModel settings(model, nullptr, services(QString(), licences));
        settings.openPrivacy();
        settings.openTerms();
        settings.openEmail();
        settings.openLicences();
        QString base = PanelDefaults::url().toString();
        if (base.endsWith(u'/'))
            base.chop(1);
        QCOMPARE(m_opened, (QList<QUrl>{QUrl(base + QStringLiteral("/privacy")), QUrl(base + QStringLiteral("/terms")),
                                        QUrl(QStringLiteral("https://brellow.app/email")), QUrl::fromLocalFile(licences)}));

        m_opened.clear();
        SettingsViewModel withoutFile(model, nullptr, services());
        withoutFile.openLicences();
        QVERIFY(m_opened.isEmpty());
    }

    void licencesFileNamesEveryComponent_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("licence");
        QTest::newRow("Qt") << "Qt 6" << "LGPL-3.0";
        QTest::newRow("QCoro") << "QCoro" << "MIT";
        QTest::newRow("libsecret") << "libsecret" << "LGPL-2.1-or-later";
        QTest::newRow("GLib") << "GLib" << "LGPL-2.1-or-later";
        QTest::newRow("libxcb") << "libxcb" << "MIT/X11";
        QTest::newRow("Material Icons") << "Material Icons font" << "Apache-2.0";
        QTest::newRow("Inter") << "Inter font" << "OFL-1.1";
        QTest::newRow("libqrencode") << "libqrencode" << "LGPL-2.1-or-later";
        QTest::newRow("GCC runtime") << "GCC runtime" << "GCC Runtime Library Exception";
    }

    void licencesFileNamesEveryComponent()
    {
        QFETCH(QString, component);
        QFETCH(QString, licence);
        QFile file(LicencesFile::path());
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(file.readAll());
        // The component's own section (its heading underlined) names its licence.
        const QRegularExpression heading(QStringLiteral("^") + QRegularExpression::escape(component) + QStringLiteral("[^\n]*\n-+$"),
                                         QRegularExpression::MultilineOption);
        const qsizetype start = heading.match(text).capturedStart();
        QVERIFY2(start >= 0, qPrintable(component));
        const qsizetype end = text.indexOf(QStringLiteral("\n\n\n"), start + 1);
        QVERIFY2(text.mid(start, end - start).contains(licence), qPrintable(component));
    }

    // The window: its texts and accessible names, fixed at 460 points, the usage row only with
    // a collector, and the switches drive the view model.
    void windowShowsTheForm_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("no collector") << QString();
        QTest::newRow("collector") << QStringLiteral("https://stats.example/api/track");
    }

    void windowShowsTheForm()
    {
        QFETCH(QString, endpoint);
        ModelRig rig;
        QVERIFY(rig.ok);
        AppModel &model = rig.makeModel();
        LogCapture log;
        QQmlEngine engine;
        SettingsViewModel settings(model, nullptr, services(endpoint));
        std::unique_ptr<QQuickView> window(SettingsWindow::create(engine, settings));
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->title(), QStringLiteral("Brellow Settings"));
        QCOMPARE(window->width(), 460);
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QVERIFY(!(window->flags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

        QQuickItem *root = window->rootObject();
        const QStringList texts = ViewProbe::shownTexts(root);
        for (const QString &expected : {QStringLiteral("Allow incoming connections"), QStringLiteral("Connect to change this."),
                                        QStringLiteral("Open Brellow at login"), settings.versionTitle(),
                                        QStringLiteral("Updates are checked every 6 hours."), QStringLiteral("Check for Updates\u2026"),
                                        QStringLiteral("Privacy"), QStringLiteral("Terms"), QStringLiteral("Email"),
                                        QStringLiteral("Open-Source Licences")})
            QVERIFY2(texts.contains(expected), qPrintable(expected + QStringLiteral(" not in ") + texts.join(u" | ")));
        QCOMPARE(texts.contains(QStringLiteral("Share anonymous usage statistics")), !endpoint.isEmpty());
        QCOMPARE(shown(item(root, "usageSwitch")), !endpoint.isEmpty());
        QCOMPARE(accessibleName(item(root, "incomingSwitch")), QStringLiteral("Allow incoming connections"));
        QCOMPARE(accessibleName(item(root, "loginSwitch")), QStringLiteral("Open Brellow at login"));
        QCOMPARE(accessibleName(item(root, "licencesLink")), QStringLiteral("Open-Source Licences"));
        QVERIFY(!item(root, "incomingSwitch")->isEnabled());
        QVERIFY(!item(root, "checkButton")->isEnabled());
        QCOMPARE(window->height(), qCeil(root->implicitHeight()));

        // Clicking the login switch registers the item and the switch shows it.
        QQuickItem *login = item(root, "loginSwitch");
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, ViewProbe::centre(login));
        QVERIFY(settings.atLogin());
        QVERIFY(LoginItem().isEnabled());
        QVERIFY(login->property("checked").toBool());
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, ViewProbe::centre(item(root, "privacyLink")));
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first().path(), QStringLiteral("/privacy"));
        QVERIFY2(ViewProbe::warnings(LogCapture::lines).isEmpty(), qPrintable(ViewProbe::warnings(LogCapture::lines).join(u'\n')));
    }

    // One window for the whole run: closing hides it, opening again shows the same window.
    void windowIsCreatedOnceAndKept()
    {
        ModelRig rig;
        QVERIFY(rig.ok);
        SettingsWindow settings(rig.makeModel(), nullptr);
        QVERIFY(!settings.window());
        settings.open();
        QQuickView *window = settings.window();
        QVERIFY(window && window->isVisible());
        SettingsViewModel *viewModel = settings.viewModel();
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
        settings.open();
        QCOMPARE(settings.window(), window);
        QCOMPARE(settings.viewModel(), viewModel);
        QVERIFY(window->isVisible());
    }
};

QTEST_MAIN(SettingsWindowTest)
#include "tst_settings_window.moc"
