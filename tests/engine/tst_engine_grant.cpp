/*
 * Exercises the capability grant at two levels: by calling EngineGrant::grant on copies of
 * /bin/true in root-only temporary folders, and by running the built helper as a process of its
 * own. The direct calls pass both the requested path and the path to accept, so a harmless copy
 * can play the engine; the helper gets its paths as arguments and is judged by exit status and
 * error output. Each refusal is checked twice, by its words and by the absence of a
 * security.capability attribute on the file. All of it depends on running as root, which is
 * settled once before the first test.
 */
#include "RootOnlyFolder.h"
#include "EngineGrant.h"

#include "BuildSettings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// The helper that grants the engine its network capability as root: every file it must refuse,
// refused with nothing written, and the one it may change given exactly CAP_NET_ADMIN.
class EngineGrantTest : public QObject
{
    Q_OBJECT

    static bool hasAnyCapability(const QString &path)
    {
        char buffer[64];
        // The attribute's size comes back when it exists and -1 when it doesn't, so any capability
        // counts here, not just CAP_NET_ADMIN.
        return getxattr(QFile::encodeName(path).constData(), "security.capability", buffer, sizeof buffer) >= 0;
    }

    static QString helper() { return QStringLiteral(BRELLOW_BINARY_DIR "/engine/grant/brellow-grant-engine"); }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips every test of the class. The fixtures need root too: they
        // chown files to another user.
        if (geteuid() != 0)
            QSKIP("granting a file capability needs root; run the tests as root to check the helper");
    }

    void refuses_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("another path") << "another path" << "is not the tunnel engine";
        QTest::newRow("symbolic link") << "symlink" << "is a symbolic link";
        QTest::newRow("not owned by root") << "not root's" << "is not owned by root";
        QTest::newRow("writable by the group") << "group-writable" << "is writable by others";
        QTest::newRow("writable by anyone") << "world-writable" << "is writable by others";
        QTest::newRow("folder writable by anyone") << "open folder" << "is writable by others";
        QTest::newRow("folder of another user") << "folder not root's" << "is not owned by root";
        QTest::newRow("a folder") << "folder" << "is not a regular file";
        QTest::newRow("missing") << "missing" << "No such file";
        QTest::newRow("not executable") << "not executable" << "is not executable";
        QTest::newRow("relative") << "relative" << "is not a plain absolute path";
        QTest::newRow("dot-dot") << "dot-dot" << "is not a plain absolute path";
    }

    void refuses()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, refusal);
        // A root-owned folder that only root can write (a temporary folder of the system is
        // writable by everyone and would be refused for that alone).
        QTemporaryDir dir(rootOnlyFolderTemplate(QStringLiteral("grant")));
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        // The engine sits one level down so that a fixture can spoil its folder's mode or owner
        // and leave the temporary folder itself as it was created.
        const QString engine = dir.filePath(QStringLiteral("sub/engine"));
        QVERIFY(QFile::copy(QStringLiteral("/bin/true"), engine));
        // Starts from a mode the grant accepts, so that the one thing a fixture changes below is
        // what causes the refusal.
        QVERIFY(chmod(QFile::encodeName(engine).constData(), 0755) == 0);
        const QByteArray engineBytes = QFile::encodeName(engine);

        // The path asked for and the path accepted as the engine's. They stay equal in every
        // fixture but "another path"; otherwise the mismatch would be refused and hide the check
        // under test.
        QString path = engine;
        QString enginePath = engine;
        if (fixture == u"another path")
            enginePath = dir.filePath(QStringLiteral("sub/brellow-engine"));
        if (fixture == u"symlink") {
            path = enginePath = dir.filePath(QStringLiteral("sub/link"));
            QVERIFY(QFile::link(engine, path));
        }
        if (fixture == u"not root's")
            QVERIFY(chown(engineBytes.constData(), 65534, 65534) == 0);
        if (fixture == u"group-writable")
            QVERIFY(chmod(engineBytes.constData(), 0775) == 0);
        // 0757 gives write to others but not to the group, and 0775 above does the reverse, so
        // each bit is tested alone.
        if (fixture == u"world-writable")
            QVERIFY(chmod(engineBytes.constData(), 0757) == 0);
        if (fixture == u"open folder")
            QVERIFY(chmod(QFile::encodeName(dir.filePath(QStringLiteral("sub"))).constData(), 0777) == 0);
        if (fixture == u"folder not root's")
            QVERIFY(chown(QFile::encodeName(dir.filePath(QStringLiteral("sub"))).constData(), 65534, 65534) == 0);
        if (fixture == u"folder")
            path = enginePath = dir.filePath(QStringLiteral("sub"));
        if (fixture == u"missing")
            path = enginePath = dir.filePath(QStringLiteral("sub/gone"));
        if (fixture == u"not executable")
            QVERIFY(chmod(engineBytes.constData(), 0644) == 0);
        if (fixture == u"relative") {
            // From this folder "engine" does lead to the real file, so the refusal is about the
            // path's form and not a missing file.
            QVERIFY(QDir::setCurrent(dir.filePath(QStringLiteral("sub"))));
            path = enginePath = QStringLiteral("engine");
        }
        if (fixture == u"dot-dot")
            path = enginePath = dir.filePath(QStringLiteral("sub/../sub/engine"));

        const EngineGrant::Result result = EngineGrant::grant(path.toStdString(), enginePath.toStdString());
        // Undoes the "relative" fixture before the checks, since a failing QVERIFY returns at once
        // and would leave the process in a folder about to be removed.
        QDir::setCurrent(QStringLiteral(BRELLOW_BINARY_DIR));
        QVERIFY(!result.granted);
        QVERIFY2(QString::fromStdString(result.text).contains(refusal), result.text.c_str());
        // Looks at the engine copy whatever path was asked for: with "symlink" that is the link's
        // target, which a grant that followed the link would have changed.
        QVERIFY2(!hasAnyCapability(engine), "a refused grant wrote a capability");
    }

    void grantsTheEngineExactlyItsCapability()
    {
        QTemporaryDir dir(rootOnlyFolderTemplate(QStringLiteral("grant")));
        QVERIFY(dir.isValid());
        const QString engine = dir.filePath(QStringLiteral("brellow-engine"));
        QVERIFY(QFile::copy(QStringLiteral("/bin/true"), engine));
        QVERIFY(chmod(QFile::encodeName(engine).constData(), 0755) == 0);
        // False beforehand, so the same question answered with true below shows the grant's
        // effect.
        QVERIFY(!EngineGrant::holdsNetAdminOnly(engine.toStdString()));

        const EngineGrant::Result result = EngineGrant::grant(engine.toStdString(), engine.toStdString());
        if (!result.granted && result.text.find("Operation not supported") != std::string::npos)
            QSKIP("the build tree's file system keeps no file capabilities");
        QVERIFY2(result.granted, result.text.c_str());
        QVERIFY(EngineGrant::holdsNetAdminOnly(engine.toStdString()));
        // The system's own reading of it, where libcap's tools are installed.
        const QString getcap = QStandardPaths::findExecutable(QStringLiteral("getcap"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (!getcap.isEmpty()) {
            QProcess process;
            process.start(getcap, {engine});
            QVERIFY(process.waitForFinished());
            // The whole line is compared, so a further capability or another flag beside effective
            // and permitted would fail.
            QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), engine + QStringLiteral(" cap_net_admin=ep"));
        }
    }

    void theHelperTakesNoOtherPath_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        QTest::newRow("another file") << QStringList{"/bin/true"} << 1 << "is not the tunnel engine";
        // /proc/self/root is a link to the root folder, so this names the engine's own location in
        // a different spelling; it is refused all the same.
        QTest::newRow("the engine through a link") << QStringList{"/proc/self/root" + QString::fromLatin1(BuildSettings::enginePath)}
                                                   << 1 << "is not the tunnel engine";
        // Status 2 marks a wrong call, even though the first path is the right one; status 1 marks
        // a refused path.
        QTest::newRow("two paths") << QStringList{QString::fromLatin1(BuildSettings::enginePath), "/bin/true"} << 2 << "usage:";
    }

    void theHelperTakesNoOtherPath()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, said);
        QProcess process;
        process.start(helper(), arguments);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), status);
        QVERIFY2(process.readAllStandardError().contains(said.toUtf8()), qPrintable(said));
        QVERIFY(!hasAnyCapability(QStringLiteral("/bin/true")));
    }
};

QTEST_MAIN(EngineGrantTest)
#include "tst_engine_grant.moc"
