#include "platform/EnginePrivilegeRequest.h"

#include "BuildSettings.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The request behind the approval notice's button: what it runs, and how each way the desktop's
// prompt and the helper can end becomes its answer.
class EnginePrivilegeRequestTest : public QObject
{
    Q_OBJECT

private slots:
    void runsTheHelperBesideTheEngineThroughPkexec()
    {
        qunsetenv("BRELLOW_TEST_PRIVILEGE_COMMAND");
        QCOMPARE(EnginePrivilegeRequest::command(),
                 (QStringList{QStringLiteral("pkexec"), QStringLiteral("/usr/libexec/brellow/brellow-grant-engine")}));
        QVERIFY(QString::fromLatin1(BuildSettings::enginePath).startsWith(u"/usr/libexec/brellow/"));
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QString>("text");
        QTest::newRow("granted") << QByteArray("echo 'brellow-grant-engine: granted cap_net_admin to /x'; exit 0") << true << "";
        QTest::newRow("prompt dismissed") << QByteArray("exit 126") << false
                                          << "The request for the privilege was dismissed or not authorised.";
        QTest::newRow("not authorised") << QByteArray("echo 'Error executing command as another user: Not authorized' >&2; exit 127")
                                        << false << "The request for the privilege was dismissed or not authorised.";
        QTest::newRow("helper refused") << QByteArray("echo 'brellow-grant-engine: /x is writable by others' >&2; exit 1") << false
                                        << "brellow-grant-engine: /x is writable by others";
        QTest::newRow("silent failure") << QByteArray("exit 3") << false << "The privilege was not granted.";
        QTest::newRow("killed") << QByteArray("kill -9 $$") << false << "The privilege was not granted.";
    }

    void answers()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, granted);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("grant"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script + "\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("BRELLOW_TEST_PRIVILEGE_COMMAND", QFile::encodeName(path));

        EnginePrivilegeRequest request;
        QSignalSpy finished(&request, &EnginePrivilegeRequest::finished);
        request.start();
        QVERIFY(request.isRunning());
        request.start(); // a second click while the prompt is up asks nothing more
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), granted);
        QCOMPARE(finished.at(0).at(1).toString(), text);
        QVERIFY(!request.isRunning());
        QTest::qWait(100);
        QCOMPARE(finished.size(), 1);
    }

    void aMissingPkexecIsSaid()
    {
        qputenv("BRELLOW_TEST_PRIVILEGE_COMMAND", "/nonexistent/pkexec");
        EnginePrivilegeRequest request;
        QSignalSpy finished(&request, &EnginePrivilegeRequest::finished);
        request.start();
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QVERIFY2(finished.at(0).at(1).toString().startsWith(u"Could not ask for the privilege: "),
                 qPrintable(finished.at(0).at(1).toString()));
        QVERIFY(!request.isRunning());
    }
};

QTEST_MAIN(EnginePrivilegeRequestTest)
#include "tst_engine_privilege_request.moc"
