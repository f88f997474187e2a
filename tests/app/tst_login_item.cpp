/*
 * Exercises the login item against a real desktop entry file in a temporary configuration folder.
 * Before each test, init() points XDG_CONFIG_HOME at that folder and deletes the entry a previous
 * test left, so the tests share the folder but start without an entry.
 */
#include "desktop/LoginItem.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class LoginItemTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;

private slots:
    void init()
    {
        QVERIFY(m_config.isValid());
        // Must come before entryPath() is used: otherwise the removal below could delete the entry
        // of the user running the tests.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        QFile::remove(LoginItem::entryPath());
    }

    void registerWritesAnEntryThatStartsTheProgram()
    {
        LoginItem item(QStringLiteral("/opt/Brellow Apps/brellow"));
        QVERIFY(!item.isEnabled());
        QVERIFY(item.registerItem());
        QVERIFY(LoginItem::entryPath().startsWith(m_config.path() + QStringLiteral("/autostart/")));
        QVERIFY(LoginItem::entryPath().endsWith(QStringLiteral("/app.brellow.Brellow.desktop")));
        QVERIFY(item.isEnabled());

        QFile file(LoginItem::entryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString entry = QString::fromUtf8(file.readAll());
        QVERIFY(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
        // The path has a space: unquoted, Exec would mean the program /opt/Brellow with the
        // argument Apps/brellow. The newlines on both sides make the match a whole line.
        QVERIFY2(entry.contains(QStringLiteral("\nExec=\"/opt/Brellow Apps/brellow\"\n")), qPrintable(entry));
    }

    void unregisterRemovesTheEntryAndIsIdempotent()
    {
        LoginItem item(QStringLiteral("/usr/bin/brellow"));
        QVERIFY(item.registerItem());
        QVERIFY(item.unregisterItem());
        QVERIFY(!QFile::exists(LoginItem::entryPath()));
        QVERIFY(!item.isEnabled());
        // With the entry already gone, removing it again still counts as success.
        QVERIFY(item.unregisterItem());
    }

    void hiddenEntryCountsAsDisabled()
    {
        LoginItem item(QStringLiteral("/usr/bin/brellow"));
        QVERIFY(item.registerItem());
        QFile file(LoginItem::entryPath());
        QVERIFY(file.open(QIODevice::Append | QIODevice::Text));
        file.write("Hidden=true\n");
        // Closing flushes the appended line to disk before isEnabled() looks at the entry.
        file.close();
        QVERIFY(!item.isEnabled());
    }

    void unwritableFolderIsReported()
    {
        // Earlier tests may have created this folder, and a plain file can take its name only once
        // it is gone. Unlike permission bits, that file stops root too.
        QVERIFY(QDir(m_config.filePath(QStringLiteral("autostart"))).removeRecursively());
        QFile blocker(m_config.filePath(QStringLiteral("autostart")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LoginItem item(QStringLiteral("/usr/bin/brellow"));
        QVERIFY(!item.registerItem());
        QVERIFY(!item.errorText().isEmpty());
        QVERIFY(!item.isEnabled());
        // init() deletes only the entry, so a blocker left here would make later registrations
        // fail.
        QFile::remove(blocker.fileName());
    }
};

QTEST_GUILESS_MAIN(LoginItemTest)
#include "tst_login_item.moc"
