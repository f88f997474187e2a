#include "defaults/Defaults.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

class DefaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void valuesPersistAcrossInstances()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("brellow/defaults.json"));
        {
            Defaults defaults(path);
            QVERIFY(defaults.setBool(QStringLiteral("askedLoginItem"), true));
            QVERIFY(defaults.setString(QStringLiteral("activeAccount"), QStringLiteral("0c6f3e5a-0000-4000-8000-000000000001")));
            QVERIFY(defaults.setNumber(QStringLiteral("n"), 2.5));
            QVERIFY(defaults.setData(QStringLiteral("blob"), QByteArray("\x00\xff\x10", 3)));
        }
        Defaults reread(path);
        QCOMPARE(reread.boolValue(QStringLiteral("askedLoginItem")), std::optional<bool>(true));
        QCOMPARE(reread.string(QStringLiteral("activeAccount")), std::optional<QString>(QStringLiteral("0c6f3e5a-0000-4000-8000-000000000001")));
        QCOMPARE(reread.number(QStringLiteral("n")), std::optional<double>(2.5));
        QCOMPARE(reread.data(QStringLiteral("blob")), std::optional<QByteArray>(QByteArray("\x00\xff\x10", 3)));
        QVERIFY(QFile(path).permissions().testFlag(QFileDevice::ReadOwner));
        QVERIFY(!QFile(path).permissions().testFlag(QFileDevice::ReadOther));
    }

    void readOfAnotherTypeIsAbsent_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<bool>("asBool");
        QTest::addColumn<bool>("asString");
        QTest::addColumn<bool>("asNumber");
        QTest::addColumn<bool>("asData");
        QTest::newRow("boolean") << QJsonValue(true) << true << false << false << false;
        QTest::newRow("text") << QJsonValue(QStringLiteral("YES")) << false << true << false << false;
        QTest::newRow("number") << QJsonValue(1) << false << false << true << false;
        QTest::newRow("data") << QJsonValue(QJsonObject{{QStringLiteral("base64"), QStringLiteral("AAE=")}}) << false << false << false << true;
        QTest::newRow("foreign object") << QJsonValue(QJsonObject{{QStringLiteral("x"), 1}}) << false << false << false << false;
        QTest::newRow("bad base64") << QJsonValue(QJsonObject{{QStringLiteral("base64"), QStringLiteral("*&^")}}) << false << false << false << false;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false << false << false << false;
    }

    void readOfAnotherTypeIsAbsent()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(bool, asBool);
        QFETCH(bool, asString);
        QFETCH(bool, asNumber);
        QFETCH(bool, asData);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("key"), stored}}).toJson());
        file.close();

        Defaults defaults(path);
        const QString key = QStringLiteral("key");
        QCOMPARE(defaults.boolValue(key).has_value(), asBool);
        QCOMPARE(defaults.string(key).has_value(), asString);
        QCOMPARE(defaults.number(key).has_value(), asNumber);
        QCOMPARE(defaults.data(key).has_value(), asData);
    }

    void removeDeletesOnlyThatKey()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        Defaults defaults(path);
        defaults.setString(QStringLiteral("member"), QStringLiteral("Ada"));
        defaults.setString(QStringLiteral("address"), QStringLiteral("100.64.0.1"));
        QVERIFY(defaults.remove(QStringLiteral("member")));
        QVERIFY(defaults.remove(QStringLiteral("never-set")));
        Defaults reread(path);
        QVERIFY(!reread.contains(QStringLiteral("member")));
        QCOMPARE(reread.string(QStringLiteral("address")), std::optional<QString>(QStringLiteral("100.64.0.1")));
    }

    void damagedFileIsSetAsideNotLost()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        const QByteArray damaged = "{\"activeAccount\": \"abc\"";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(damaged);
        file.close();

        Defaults defaults(path);
        QVERIFY(!defaults.contains(QStringLiteral("activeAccount")));
        QVERIFY(defaults.setBool(QStringLiteral("askedLoginItem"), true));

        QFile aside(path + QStringLiteral(".damaged"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), damaged);
        QCOMPARE(Defaults(path).boolValue(QStringLiteral("askedLoginItem")), std::optional<bool>(true));
    }

    void inMemoryStoreWritesNoFile()
    {
        Defaults defaults = Defaults::inMemory();
        QVERIFY(defaults.setBool(QStringLiteral("shareUsage"), false));
        QCOMPARE(defaults.boolValue(QStringLiteral("shareUsage")), std::optional<bool>(false));
        QVERIFY(defaults.filePath().isEmpty());
    }

    void unwritableLocationReportsFailureButKeepsValue()
    {
        QTemporaryDir dir;
        // A regular file where the directory should be makes the write fail.
        QFile blocker(dir.filePath(QStringLiteral("brellow")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Defaults defaults(dir.filePath(QStringLiteral("brellow/defaults.json")));
        QVERIFY(!defaults.setString(QStringLiteral("activeAccount"), QStringLiteral("x")));
        QCOMPARE(defaults.string(QStringLiteral("activeAccount")), std::optional<QString>(QStringLiteral("x")));
    }
};

QTEST_GUILESS_MAIN(DefaultsTest)
#include "tst_defaults.moc"
