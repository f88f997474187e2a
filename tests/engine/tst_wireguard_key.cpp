// The engine's WireGuard keys: the public key of a private one is X25519's (RFC 7748's own test
// vectors), generated keys are clamped and distinct, and the base64 form refuses what is not a
// 32-byte key.
#include "WireGuardKey.h"

#include <QTest>

class WireGuardKeyTest : public QObject
{
    Q_OBJECT

private slots:
    void publicKeyIsX25519_data()
    {
        QTest::addColumn<QByteArray>("privateKey");
        QTest::addColumn<QByteArray>("publicKey");
        // RFC 7748, section 6.1: Alice's and Bob's key pairs.
        QTest::newRow("Alice") << QByteArray::fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a")
                               << QByteArray::fromHex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
        QTest::newRow("Bob") << QByteArray::fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb")
                             << QByteArray::fromHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    }

    void publicKeyIsX25519()
    {
        QFETCH(QByteArray, privateKey);
        QFETCH(QByteArray, publicKey);
        QCOMPARE(WireGuardKey::publicOf(privateKey), publicKey);
    }

    void generatedKeysAreClampedAndDistinct()
    {
        const QByteArray one = WireGuardKey::generatePrivate();
        const QByteArray two = WireGuardKey::generatePrivate();
        QCOMPARE(one.size(), 32);
        QVERIFY(one != two);
        QCOMPARE(quint8(one[0]) & 7, 0);
        QCOMPARE(quint8(one[31]) & 0xc0, 0x40);
        QVERIFY(WireGuardKey::publicOf(one) != WireGuardKey::publicOf(two));
    }

    void base64Form_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("a key") << QString::fromLatin1(QByteArray(32, 'k').toBase64()) << true;
        QTest::newRow("31 bytes") << QString::fromLatin1(QByteArray(31, 'k').toBase64()) << false;
        QTest::newRow("33 bytes") << QString::fromLatin1(QByteArray(33, 'k').toBase64()) << false;
        QTest::newRow("not base64") << QStringLiteral("%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%=") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void base64Form()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto key = WireGuardKey::fromBase64(text);
        QCOMPARE(bool(key), valid);
        if (key)
            QCOMPARE(WireGuardKey::toBase64(*key), text);
    }
};

QTEST_GUILESS_MAIN(WireGuardKeyTest)
#include "tst_wireguard_key.moc"
