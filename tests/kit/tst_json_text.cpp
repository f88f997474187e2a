// The text check every decoder of outside JSON shares: an escape that stands for half a
// surrogate pair is found wherever it sits, and nothing else is taken for one.
#include "json/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <functional>

class JsonTextTest : public QObject
{
    Q_OBJECT

private slots:
    void firstInvalidEscape_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("offset"); // -1: all text is valid

        QTest::newRow("no escapes") << QByteArray("{\"a\":\"b\",\"c\":[1,\"d\"]}") << -1;
        QTest::newRow("other escapes") << QByteArray("{\"a\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0000\\u00e9\\uffff\"}") << -1;
        QTest::newRow("surrogate pair") << QByteArray("{\"a\":\"\\ud83d\\ude00\"}") << -1;
        QTest::newRow("surrogate pair in capitals") << QByteArray("{\"a\":\"\\uD83D\\uDE00\"}") << -1;
        QTest::newRow("highest pair") << QByteArray("{\"a\":\"\\udbff\\udfff\"}") << -1;
        QTest::newRow("escaped backslash before u") << QByteArray("{\"a\":\"\\\\ud800\"}") << -1;
        QTest::newRow("raw UTF-8 outside the BMP") << QByteArray("{\"a\":\"\xf0\x9f\x98\x80\"}") << -1;

        QTest::newRow("lone high surrogate") << QByteArray("{\"a\":\"\\ud800\"}") << 6;
        QTest::newRow("lone low surrogate") << QByteArray("{\"a\":\"x\\udc00\"}") << 7;
        QTest::newRow("low before high") << QByteArray("{\"a\":\"\\ude00\\ud83d\"}") << 6;
        QTest::newRow("two high surrogates") << QByteArray("{\"a\":\"\\ud83d\\ud83d\\ude00\"}") << 6;
        QTest::newRow("high surrogate before other text") << QByteArray("{\"a\":\"\\ud83dx\\ude00\"}") << 6;
        QTest::newRow("high surrogate before another escape") << QByteArray("{\"a\":\"\\ud83d\\n\"}") << 6;
        QTest::newRow("pair then a lone half") << QByteArray("{\"a\":\"\\ud83d\\ude00\\udfff\"}") << 18;
        QTest::newRow("escaped backslash then a lone half") << QByteArray("{\"a\":\"\\\\\\ud800\"}") << 8;
        QTest::newRow("in a member name") << QByteArray("{\"\\udc00\":1}") << 2;
        QTest::newRow("in a nested array") << QByteArray("{\"a\":{\"b\":[\"ok\",\"\\ud800\"]}}") << 17;
    }

    void firstInvalidEscape()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, offset);
        // Every row is JSON that Qt's reader accepts: the check adds to it, not replaces it.
        QJsonParseError error;
        QJsonDocument::fromJson(json, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);

        QCOMPARE(JsonText::firstInvalidEscape(json), qsizetype(offset));
        QCOMPARE(JsonText::holdsOnlyValidText(json), offset < 0);
    }

    // What the check looks for is exactly what Qt's reader turns into a string that is not
    // valid UTF-16.
    void agreesWithWhatQtReads_data() { firstInvalidEscape_data(); }

    void agreesWithWhatQtReads()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, offset);
        bool valid = true;
        const std::function<void(const QJsonValue &)> walk = [&](const QJsonValue &value) {
            if (value.isString())
                valid = valid && value.toString().isValidUtf16();
            const QJsonObject object = value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it) {
                valid = valid && it.key().isValidUtf16();
                walk(it.value());
            }
            for (const QJsonValue &element : value.toArray())
                walk(element);
        };
        walk(QJsonDocument::fromJson(json).object());
        QCOMPARE(valid, offset < 0);
    }
};

QTEST_GUILESS_MAIN(JsonTextTest)
#include "tst_json_text.moc"
