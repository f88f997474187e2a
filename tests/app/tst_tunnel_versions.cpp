/*
 * Checks how ExtensionVersion orders a short version paired with a bundle version. A table of
 * installed and offered pairs drives the comparison row by row, and a separate test pins the
 * number list that expresses the order: the short version's pieces, a separator, then the bundle's
 * pieces.
 */
#include "platform/ExtensionVersion.h"

#include <QTest>

class TunnelVersionsTest : public QObject
{
    Q_OBJECT

private slots:
    void offeredIsNewer_data()
    {
        QTest::addColumn<QString>("installedShort");
        QTest::addColumn<QString>("installedBundle");
        QTest::addColumn<QString>("offeredShort");
        QTest::addColumn<QString>("offeredBundle");
        QTest::addColumn<bool>("newer");

        QTest::newRow("higher bundle version") << "1.2" << "5" << "1.2" << "7" << true;
        QTest::newRow("lower bundle version") << "1.2" << "7" << "1.2" << "5" << false;
        QTest::newRow("1.10 after 1.9") << "1.9" << "4" << "1.10" << "4" << true;
        QTest::newRow("1.9 before 1.10") << "1.10" << "4" << "1.9" << "4" << false;
        QTest::newRow("identical") << "1.2" << "5" << "1.2" << "5" << false;
        QTest::newRow("short version decides before bundle") << "1.2" << "900" << "1.3" << "1" << true;
        // As order keys these are {1, 2, min, 9} and {1, 2, 0, min, 1}. At the third place the
        // separator is below 0, so the longer version is newer whatever the bundles say.
        QTest::newRow("longer short version is newer") << "1.2" << "9" << "1.2.0" << "1" << true;
        QTest::newRow("proper prefix is smaller") << "1.2" << "5" << "1.2" << "5.1" << true;
        QTest::newRow("empty pieces dropped") << "1..2" << "5" << "1.2" << "5" << false;
        QTest::newRow("non-number counts as 0") << "1.x" << "5" << "1.0" << "5" << false;
        QTest::newRow("non-number below 1") << "1.beta" << "5" << "1.1" << "5" << true;
        // Twenty digits overflow a qint64, so the piece becomes 0 and 1.0 comes before 1.1.
        QTest::newRow("too large counts as 0") << "1.99999999999999999999" << "5" << "1.1" << "5" << true;
        QTest::newRow("negative piece") << "1.-1" << "5" << "1.0" << "5" << true;
        QTest::newRow("signed plus reads as number") << "1.+2" << "5" << "1.2" << "5" << false;
        QTest::newRow("space is not a number") << "1. 2" << "5" << "1.1" << "5" << true;
        // An empty short version has no pieces, so its key starts with the separator, which is
        // below the 0 offered.
        QTest::newRow("empty short version before any") << "" << "5" << "0" << "1" << true;
    }

    void offeredIsNewer()
    {
        QFETCH(QString, installedShort);
        QFETCH(QString, installedBundle);
        QFETCH(QString, offeredShort);
        QFETCH(QString, offeredBundle);
        QFETCH(bool, newer);
        // The offered version goes first; swapping the arguments would ask the opposite question.
        QCOMPARE(ExtensionVersion::isNewer({offeredShort, offeredBundle}, {installedShort, installedBundle}), newer);
    }

    void orderKeySeparatesTheTwoVersions()
    {
        const QList<qint64> key = ExtensionVersion{QStringLiteral("2.x.10"), QStringLiteral("-3.4")}.orderKey();
        // The "x" turns into 0 while "-3" keeps its sign. The separator is the lowest qint64, so
        // it stays below the negative piece too.
        QCOMPARE(key, (QList<qint64>{2, 0, 10, std::numeric_limits<qint64>::min(), -3, 4}));
        QCOMPARE((ExtensionVersion{QStringLiteral("1.2"), QStringLiteral("5")}.display()), QStringLiteral("1.2 (5)"));
    }
};

QTEST_GUILESS_MAIN(TunnelVersionsTest)
#include "tst_tunnel_versions.moc"
