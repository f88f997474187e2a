// The screenshot run as the desktop starts it: "brellow --snapshot {scene} {path}" renders the
// scene without a display into a PNG of the window plus 72 points each way, at the densest
// screen's pixel ratio, prints nothing, touches no settings, keyring, engine or bus name, and
// leaves no file when it fails.
#include "EngineSim.h"

#include "BuildSettings.h"
#include "snapshot/SceneTable.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>


namespace {

QString brellow()
{
    return QStringLiteral(BRELLOW_BINARY_DIR "/LarkspanApp/brellow");
}

QString serviceName()
{
    return QString::fromLatin1(BuildSettings::bundleIdentifier);
}

// Every file and directory under `root`, relative to it.
QStringList contents(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root).relativeFilePath(it.next());
    found.sort();
    return found;
}

// Records the well-known bus names that get an owner while it lives.
class NameWatch : public QObject
{
    Q_OBJECT
public:
    NameWatch()
    {
        QDBusConnection::sessionBus().connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                              QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                                              SLOT(changed(QString, QString, QString)));
    }
    QStringList taken;
private slots:
    void changed(const QString &name, const QString &, const QString &owner)
    {
        if (!name.startsWith(QLatin1Char(':')) && !owner.isEmpty())
            taken << name;
    }
};

} // namespace

class SnapshotRunTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;  // the child's HOME and XDG directories: must stay empty
    QTemporaryDir m_out;   // where the pictures go
    QString m_screens;     // an offscreen configuration: a normal and a double-density screen
    EngineSim m_engine;

    QProcessEnvironment environment(const QString &platform = QString()) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            env.insert(QString::fromLatin1(name), m_home.filePath(QString::fromLatin1(name).toLower()));
        env.insert(QStringLiteral("BRELLOW_ENGINE_PATH"), EngineSim::executable());
        env.insert(QStringLiteral("BRELLOW_ENGINE_SOCKET"), m_engine.socketPath());
        env.insert(QStringLiteral("BRELLOW_ENGINE_SIM_STATE"), m_engine.stateDir());
        env.insert(QStringLiteral("BRELLOW_UPDATE_FEED_URL"), QStringLiteral("http://127.0.0.1:9/feed.json"));
        // The run chooses offscreen itself; here it may only find the test's screens.
        if (platform.isEmpty())
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        else
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return env;
    }

    QString twoScreens() const { return QStringLiteral("offscreen:configfile=") + m_screens; }

    struct Run
    {
        int status = -1;
        QByteArray output; // standard output and error together
    };

    Run run(const QStringList &arguments, const QProcessEnvironment &env, int timeoutMs = 60000) const
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(brellow(), arguments);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            return {-1, process.readAll()};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll()};
    }

    void verifyHomeUntouched() const
    {
        QCOMPARE(contents(m_home.path()), QStringList());
    }

    // Every scene of the table, and the default one under its own name.
    static QStringList renderedScenes()
    {
        return SceneTable::names() << QStringLiteral("connected");
    }

    static bool isPanel(const QString &scene)
    {
        return SceneTable::scene(scene).window == Scene::Window::panel;
    }

    // The window's width in points where its Part fixes it.
    static int fixedWidth(const QString &scene)
    {
        if (isPanel(scene))
            return 320;
        if (scene.startsWith(QLatin1String("sign-in")))
            return 340;
        if (scene == u"settings")
            return 460;
        if (scene == u"sign-out-alert")
            return 300;
        return 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid() && m_out.isValid());
        m_engine.exportEnvironment();
        m_screens = m_out.filePath(QStringLiteral("screens.json"));
        QFile config(m_screens);
        QVERIFY(config.open(QIODevice::WriteOnly));
        // The dense screen doubles every point (192 dots per inch over the base of 96).
        config.write(R"({"screens": [
            {"name": "normal", "x": 0, "y": 0, "width": 1440, "height": 900, "logicalDpi": 96, "logicalBaseDpi": 96},
            {"name": "dense", "x": 1440, "y": 0, "width": 3024, "height": 1964, "logicalDpi": 192, "logicalBaseDpi": 96}
        ]})");
    }

    void cleanup()
    {
        verifyHomeUntouched();
    }

    void everyScene_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("opaque");
        for (const QString &scene : renderedScenes()) {
            for (bool dark : {false, true}) {
                for (bool opaque : {false, true}) {
                    // The panel's scenes share one window, drawn in all four looks by the
                    // "connected" scene; the others once each, to keep the run within its time.
                    if (isPanel(scene) && scene != u"connected" && (dark || opaque))
                        continue;
                    const QString row = scene + (dark ? QStringLiteral(" dark") : QStringLiteral(" light"))
                        + (opaque ? QStringLiteral(" opaque") : QString());
                    QTest::newRow(qPrintable(row)) << scene << dark << opaque;
                }
            }
        }
    }

    // Each scene in each appearance: exit 0, nothing printed, nothing touched, a PNG of the
    // window plus 72 points at the dense screen's ratio, the same pixels every time.
    void everyScene()
    {
        QFETCH(QString, scene);
        QFETCH(bool, dark);
        QFETCH(bool, opaque);
        NameWatch names;
        QStringList arguments{QStringLiteral("--snapshot"), scene};
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString path = m_out.filePath(tag + QStringLiteral(".png"));
        arguments << path;
        if (dark)
            arguments << QStringLiteral("--dark");
        if (opaque)
            arguments.prepend(QStringLiteral("--opaque"));
        const Run first = run(arguments, environment(twoScreens()));
        QVERIFY2(first.status == 0, first.output.constData());
        QCOMPARE(first.output, QByteArray());
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage picture = reader.read();
        QVERIFY(!picture.isNull());
        // Twice the points of the window plus its margin, on the double-density screen.
        QCOMPARE(picture.width() % 2, 0);
        QCOMPARE(picture.height() % 2, 0);
        QVERIFY(picture.height() / 2 > 72 + 20);
        if (const int width = fixedWidth(scene))
            QCOMPARE(picture.width() / 2, width + 72);
        else
            QVERIFY(picture.width() / 2 > 72 + 100);

        const QString again = m_out.filePath(tag + QStringLiteral("-again.png"));
        arguments.replace(arguments.indexOf(path), again);
        const Run second = run(arguments, environment(twoScreens()));
        QCOMPARE(second.status, 0);
        QCOMPARE(QImage(again), picture);
        QCOMPARE(names.taken, QStringList());
        QCOMPARE(m_engine.runningPids(), QList<qint64>());
    }

    // The appearance reaches the window itself, not only the desktop behind it: the dark window
    // is darker. The menu-bar strip keeps its translucent ground with "--opaque".
    void appearanceReachesTheWindow_data()
    {
        QTest::addColumn<QString>("scene");
        for (const QString &scene : renderedScenes()) {
            // One window for every panel scene: two of them stand for it.
            if (isPanel(scene) && scene != u"connected" && scene != u"signed-out")
                continue;
            QTest::newRow(qPrintable(scene)) << scene;
        }
    }

    void appearanceReachesTheWindow()
    {
        QFETCH(QString, scene);
        const auto picture = [&](QStringList flags) {
            const QString path = m_out.filePath(scene + flags.join(QString()) + QStringLiteral("-look.png"));
            const Run result = run(QStringList{QStringLiteral("--snapshot"), scene, path} + flags, environment());
            return result.status == 0 ? QImage(path) : QImage();
        };
        // The window alone: the picture less its 36-point margin (one pixel per point here).
        const auto window = [](const QImage &image) { return image.copy(36, 36, image.width() - 72, image.height() - 72); };
        const auto meanLightness = [](const QImage &image) {
            qint64 sum = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    sum += image.pixelColor(x, y).lightness();
            return sum / (qint64(image.width()) * image.height());
        };
        const QImage light = picture({});
        const QImage dark = picture({QStringLiteral("--dark")});
        QVERIFY(!light.isNull() && !dark.isNull());
        QCOMPARE(dark.size(), light.size());
        QVERIFY2(meanLightness(window(dark)) + 100 < meanLightness(window(light)),
                 qPrintable(QStringLiteral("%1 / %2").arg(meanLightness(window(dark))).arg(meanLightness(window(light)))));
        if (scene == u"menubar")
            QCOMPARE(picture({QStringLiteral("--opaque")}), light);
    }

    // On a single normal screen the same scene is half the pixels of the dense screen's.
    void singleScreenPicture()
    {
        const QString dense = m_out.filePath(QStringLiteral("dense.png"));
        const QString normal = m_out.filePath(QStringLiteral("normal.png"));
        QCOMPARE(run({QStringLiteral("--snapshot"), QStringLiteral("sign-in-failed"), dense}, environment(twoScreens())).status, 0);
        QCOMPARE(run({QStringLiteral("--snapshot"), QStringLiteral("sign-in-failed"), normal}, environment()).status, 0);
        QCOMPARE(QImage(normal).size() * 2, QImage(dense).size());
    }

    void failureLeavesNoFile_data()
    {
        QTest::addColumn<QString>("path"); // relative to the output directory
        QTest::newRow("missing directory") << "no-such-directory/shot.png";
        QTest::newRow("under a file") << "screens.json/shot.png";
        QTest::newRow("a directory") << ".";
    }

    // The file cannot be written: exit 1, nothing printed, nothing left behind.
    void failureLeavesNoFile()
    {
        QFETCH(QString, path);
        const QStringList before = contents(m_out.path());
        const Run result = run({QStringLiteral("--snapshot"), QStringLiteral("sign-in"), QDir(m_out.path()).filePath(path)}, environment());
        QCOMPARE(result.status, 1);
        QCOMPARE(result.output, QByteArray());
        QCOMPARE(contents(m_out.path()), before);
    }

    // A relative path is taken from the current directory.
    void relativePath()
    {
        QTemporaryDir here;
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(here.path());
        process.start(brellow(), {QStringLiteral("--snapshot"), QStringLiteral("settings"), QStringLiteral("shot.png")});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(QImageReader(here.filePath(QStringLiteral("shot.png"))).format(), QByteArray("png"));
    }

    // With "--activate-extension" too, only the picture is made: no activation line, no engine.
    void snapshotWinsOverActivation()
    {
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("BRELLOW_ENGINE_PATH"), m_home.filePath(QStringLiteral("no-such-engine")));
        const QString path = m_out.filePath(QStringLiteral("with-activation.png"));
        const Run result = run({QStringLiteral("--activate-extension"), QStringLiteral("--snapshot"), QStringLiteral("settings"), path}, env);
        QCOMPARE(result.status, 0);
        QCOMPARE(result.output, QByteArray());
        QCOMPARE(QImageReader(path).format(), QByteArray("png"));
    }

    // Any name the table does not know draws the default scene, the one also called
    // "connected": the panel with the home Network connected.
    void unknownNamesDrawTheDefaultScene_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::newRow("misspelt") << "conected";
        QTest::newRow("other case") << "Connected";
        QTest::newRow("empty") << "";
    }

    void unknownNamesDrawTheDefaultScene()
    {
        QFETCH(QString, scene);
        const QString expected = m_out.filePath(QStringLiteral("default.png"));
        const QString path = m_out.filePath(QStringLiteral("unknown.png"));
        QCOMPARE(run({QStringLiteral("--snapshot"), QStringLiteral("connected"), expected}, environment()).status, 0);
        const Run result = run({QStringLiteral("--snapshot"), scene, path}, environment());
        QCOMPARE(result.status, 0);
        QCOMPARE(result.output, QByteArray());
        QCOMPARE(QImage(path), QImage(expected));
        // And not any panel's picture: another scene differs.
        const QString other = m_out.filePath(QStringLiteral("disconnected.png"));
        QCOMPARE(run({QStringLiteral("--snapshot"), QStringLiteral("disconnected"), other}, environment()).status, 0);
        QVERIFY(QImage(other) != QImage(expected));
    }

    // "--snapshot" without a scene and a path after it is no screenshot run: the application
    // launches as usual and takes its bus name.
    void tooFewArgumentsLaunchNormally_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("last") << QStringList{QStringLiteral("--snapshot")};
        QTest::newRow("next to last") << QStringList{QStringLiteral("--snapshot"), QStringLiteral("settings")};
        QTest::newRow("next to last, after flags")
            << QStringList{QStringLiteral("--dark"), QStringLiteral("--snapshot"), QStringLiteral("menubar")};
    }

    void tooFewArgumentsLaunchNormally()
    {
        QFETCH(QStringList, arguments);
        QTemporaryDir home;
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        QVERIFY(QTest::qWaitFor([&] { return !bus->isServiceRegistered(serviceName()).value(); }, 15000));

        QProcess app;
        app.setProcessEnvironment(env);
        app.start(brellow(), arguments);
        const auto cleanup = qScopeGuard([&] {
            QDBusInterface(serviceName(), QStringLiteral("/app/brellow/Brellow"), QStringLiteral("org.freedesktop.Application"))
                .call(QStringLiteral("ActivateAction"), QStringLiteral("quit"), QVariantList(), QVariantMap());
            if (!app.waitForFinished(15000)) {
                app.kill();
                app.waitForFinished();
            }
            m_engine.stopAll();
        });
        QVERIFY(QTest::qWaitFor([&] { return bus->isServiceRegistered(serviceName()).value() || app.state() == QProcess::NotRunning; },
                                30000));
        QVERIFY2(bus->isServiceRegistered(serviceName()).value(), app.readAll().constData());
        // The normal launch keeps its settings in the user's configuration.
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(home.filePath(QStringLiteral("config/brellow/defaults.json"))); }, 15000));
    }
};

QTEST_GUILESS_MAIN(SnapshotRunTest)
#include "tst_snapshot_run.moc"
