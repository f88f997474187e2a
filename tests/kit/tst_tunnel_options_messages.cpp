/*
 * Checks both directions of the talk with the engine: the exact bytes a command is encoded to, and
 * which replies count as a confirmed sign-out. Commands are built as JSON objects and then
 * encoded, while replies are judged straight from their optional bytes.
 */
#include "tunnel/EngineMessage.h"

#include <QTest>

class TunnelMessagesTest : public QObject
{
    Q_OBJECT

private slots:
    void messagesTravelAsCompactJson_data()
    {
        QTest::addColumn<QJsonObject>("message");
        QTest::addColumn<QByteArray>("bytes");
        // QJsonObject keeps its keys sorted, so the expected bytes list them alphabetically,
        // whatever order they were inserted in.
        QTest::newRow("status") << EngineMessage::status() << QByteArray("{\"cmd\":\"status\"}");
        QTest::newRow("token") << EngineMessage::token(QStringLiteral("https://panel.brellow.app"), QStringLiteral("d-1"),
                                                       QStringLiteral("t\"ok\u00e9n"))
                               << QByteArray("{\"cmd\":\"token\",\"device_id\":\"d-1\",\"device_token\":\"t\\\"ok"
                                             "\xc3\xa9"
                                             "n\",\"panel_url\":\"https://panel.brellow.app\"}");
        QTest::newRow("allow incoming on") << EngineMessage::allowIncoming(true) << QByteArray("{\"allow\":true,\"cmd\":\"allow_incoming\"}");
        QTest::newRow("allow incoming off") << EngineMessage::allowIncoming(false) << QByteArray("{\"allow\":false,\"cmd\":\"allow_incoming\"}");
        QTest::newRow("sign out") << EngineMessage::signOut() << QByteArray("{\"cmd\":\"sign_out\"}");
    }

    void messagesTravelAsCompactJson()
    {
        QFETCH(QJsonObject, message);
        QFETCH(QByteArray, bytes);
        QCOMPARE(EngineMessage::encode(message), bytes);
    }

    // Only an object whose "ok" is the boolean true confirms; other members beside it do no harm.
    void signOutReply_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("reply");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("ok true") << std::optional<QByteArray>("{\"ok\":true}") << true;
        QTest::newRow("ok true among others") << std::optional<QByteArray>("{\"detail\":\"gone\",\"ok\":true}") << true;
        QTest::newRow("ok false") << std::optional<QByteArray>("{\"ok\":false}") << false;
        // Neither the text "true" nor the number 1 is converted to a boolean.
        QTest::newRow("ok as text true") << std::optional<QByteArray>("{\"ok\":\"true\"}") << false;
        QTest::newRow("ok as number 1") << std::optional<QByteArray>("{\"ok\":1}") << false;
        QTest::newRow("ok null") << std::optional<QByteArray>("{\"ok\":null}") << false;
        QTest::newRow("no ok") << std::optional<QByteArray>("{\"done\":true}") << false;
        // The outermost value must be the object itself; one wrapped in an array does not count.
        QTest::newRow("array") << std::optional<QByteArray>("[{\"ok\":true}]") << false;
        QTest::newRow("not JSON") << std::optional<QByteArray>("ok: true") << false;
        // Bytes that are present but empty and a reply that is absent are separate cases, and both
        // mean not confirmed.
        QTest::newRow("empty bytes") << std::optional<QByteArray>(QByteArray()) << false;
        QTest::newRow("no reply") << std::optional<QByteArray>() << false;
    }

    void signOutReply()
    {
        QFETCH(std::optional<QByteArray>, reply);
        QFETCH(bool, confirmed);
        QCOMPARE(EngineMessage::signOutConfirmed(reply), confirmed);
    }
};

QTEST_GUILESS_MAIN(TunnelMessagesTest)
#include "tst_tunnel_options_messages.moc"
