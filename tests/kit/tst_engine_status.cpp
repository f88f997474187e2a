#include "StatusFixtures.h"
#include "async/Errors.h"
#include "engine/EngineStatus.h"
#include "engine/StatusDigests.h"
#include "engine/StatusEquality.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>
#include <functional>

using namespace Qt::StringLiterals;
using Connection = EngineStatus::Connection;
using Edit = std::function<void(EngineStatus &)>;

Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(EngineStatus)
Q_DECLARE_METATYPE(std::optional<EngineStatus::Connection>)
Q_DECLARE_METATYPE(std::optional<QJsonValue>)

// Failed comparisons print the documents.
char *toString(const EngineStatus &status)
{
    return qstrdup(status.toJson().constData());
}

char *toString(const EngineStatus::Member &member)
{
    return qstrdup(member.toJson().constData());
}

namespace {

QByteArray fixture(const QString &name)
{
    return StatusFixtures::read(name);
}

QJsonObject fixtureObject(const QString &name)
{
    return QJsonDocument::fromJson(fixture(name)).object();
}

QByteArray bytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// `node` with the value at `path` ("devices[1].online", "member", "health[0]") replaced, or
// removed when `value` is none.
QJsonValue edited(const QJsonValue &node, QStringView path, const std::optional<QJsonValue> &value)
{
    const qsizetype dot = path.indexOf(u'.');
    QStringView head = dot < 0 ? path : path.first(dot);
    const QStringView rest = dot < 0 ? QStringView() : path.sliced(dot + 1);
    qsizetype index = -1;
    if (head.endsWith(u']')) {
        const qsizetype open = head.indexOf(u'[');
        index = head.sliced(open + 1, head.size() - open - 2).toInt();
        head = head.first(open);
    }
    QJsonObject object = node.toObject();
    const QString key = head.toString();
    if (index < 0) {
        if (!rest.isEmpty())
            object[key] = edited(object[key], rest, value);
        else if (value)
            object[key] = *value;
        else
            object.remove(key);
        return object;
    }
    QJsonArray array = object[key].toArray();
    if (!rest.isEmpty())
        array[index] = edited(array[index], rest, value);
    else if (value)
        array[index] = *value;
    else
        array.removeAt(index);
    object[key] = array;
    return object;
}

QJsonObject edited(const QJsonObject &document, const QString &path, const std::optional<QJsonValue> &value)
{
    return edited(QJsonValue(document), path, value).toObject();
}

// What full.json says, field by field.
EngineStatus fullStatus()
{
    using Device = EngineStatus::Device;
    using Service = EngineStatus::Service;
    return EngineStatus{
        .state = u"Running"_s,
        .signedIn = true,
        .allowIncoming = false,
        .networkDomain = u"home.example.net"_s,
        .member = EngineStatus::Member{.name = u"Ada Lovelace"_s,
                                       .email = u"ada@example.net"_s,
                                       .picture = u"https://pictures.example.net/ada.png"_s},
        .self = Device{.name = u"ada-laptop"_s, .dnsName = u"ada-laptop.home.example.net"_s,
                       .address = u"100.64.0.1"_s, .os = u"linux"_s, .online = true},
        .devices = {
            Device{.name = u"storage"_s, .dnsName = u"storage.home.example.net"_s, .address = u"100.64.0.2"_s,
                   .os = u"linux"_s, .online = true, .connection = Connection::direct},
            Device{.name = u"homeserver"_s, .dnsName = u"homeserver.home.example.net"_s,
                   .address = u"100.64.0.3"_s, .os = u"linux"_s, .online = true,
                   .connection = Connection::relayed, .relay = u"eu1"_s},
            Device{.name = u"phone"_s, .dnsName = u""_s, .address = u"100.64.0.4"_s, .os = u"iOS"_s,
                   .online = true, .connection = Connection::direct},
            Device{.name = u"build"_s, .dnsName = u"build.home.example.net"_s, .address = u"100.64.0.5"_s,
                   .os = u"linux"_s, .online = false},
        },
        .services = {
            Service{.name = u"Photos"_s, .dnsName = u"photos.home.example.net"_s, .address = u"100.64.0.2"_s,
                    .kind = u"web"_s, .url = u"https://photos.home.example.net/albums?sort=date"_s},
            Service{.name = u"CI"_s, .dnsName = u"ci.home.example.net"_s, .address = u"100.64.0.5"_s,
                    .kind = u"web"_s, .url = u"http://ci.home.example.net:8080/"_s},
            Service{.name = u"ssh-gateway"_s, .dnsName = u""_s, .address = u"100.96.0.7"_s, .kind = u"tcp"_s},
        },
        .health = QStringList{u"Key expires in 3 days"_s, u"DNS is not configured"_s},
    };
}

// The decoding failure of `json`, or a null text when it decodes. The throwing and the
// non-throwing decoders must agree.
QString decodingFailure(const QByteArray &json)
{
    QString quiet;
    const bool decodedQuietly = EngineStatus::tryFromJson(json, &quiet).has_value();
    try {
        EngineStatus::fromJson(json);
    } catch (const DecodingError &error) {
        if (decodedQuietly || quiet != error.debugDescription())
            return u"decoders disagree: "_s + quiet + u" / "_s + error.debugDescription();
        return error.debugDescription();
    }
    return decodedQuietly ? QString() : u"decoders disagree: only tryFromJson failed: "_s + quiet;
}

EngineStatus::Device device(const QString &name, const QString &address, bool online)
{
    return EngineStatus::Device{.name = name, .dnsName = {}, .address = address, .os = u"linux"_s, .online = online};
}

} // namespace

class EngineStatusTest : public QObject
{
    Q_OBJECT

private slots:
    void decodesEveryFieldInDocumentOrder()
    {
        QCOMPARE(EngineStatus::fromJson(fixture(u"full.json"_s)), fullStatus());
    }

    void emptyListsAndNoOptionalKeysDecode()
    {
        const EngineStatus status = EngineStatus::fromJson(fixture(u"minimal.json"_s));
        QCOMPARE(status.state, u"Stopped"_s);
        QCOMPARE(status.signedIn, false);
        QCOMPARE(status.allowIncoming, true);
        QVERIFY(status.devices.isEmpty());
        QVERIFY(status.services.isEmpty());
        QVERIFY(!status.member);
        QVERIFY(!status.self);
        QVERIFY(!status.networkDomain);
        QVERIFY(!status.health);
    }

    void decodesFromText()
    {
        const QString text = u"{\"state\":\"Running\",\"signed_in\":true,\"allow_incoming\":false,"
                             "\"member\":{\"name\":\"Zo\u00eb \U0001F600 M\u00fcller\",\"email\":\"z@example.net\"},"
                             "\"devices\":[],\"services\":[]}"_s;
        const EngineStatus status = EngineStatus::decode(text);
        QCOMPARE(status.member->name, u"Zo\u00eb \U0001F600 M\u00fcller"_s);
        QCOMPARE(status, EngineStatus::fromJson(text.toUtf8()));
        QVERIFY_THROWS_EXCEPTION(DecodingError, EngineStatus::decode(u"{\"state\":\"Running\"}"_s));
    }

    // A required key missing, null or of another type, at any level, fails the whole document
    // and says where.
    void requiredKeyFailsWholeDocument_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");

        enum Kind { text, boolean, list };
        const struct {
            const char *path;
            Kind kind;
        } keys[] = {
            {"state", text}, {"signed_in", boolean}, {"allow_incoming", boolean},
            {"devices", list}, {"services", list},
            {"member.name", text}, {"member.email", text},
            {"self.name", text}, {"self.dns_name", text}, {"self.address", text}, {"self.os", text},
            {"self.online", boolean},
            {"devices[3].name", text}, {"devices[3].dns_name", text}, {"devices[3].address", text},
            {"devices[3].os", text}, {"devices[3].online", boolean},
            {"services[2].name", text}, {"services[2].dns_name", text}, {"services[2].address", text},
            {"services[2].kind", text},
        };
        const QJsonObject full = fixtureObject(u"full.json"_s);
        for (const auto &key : keys) {
            const QString path = QString::fromLatin1(key.path);
            const QString expected = key.kind == text ? u"a string"_s : key.kind == boolean ? u"a boolean"_s : u"an array"_s;
            // The wrong type is the one most easily mistaken for the right one.
            const QJsonValue wrong = key.kind == text      ? QJsonValue(42)
                                     : key.kind == boolean ? QJsonValue(u"true"_s)
                                                           : QJsonValue(QJsonObject());
            const QString found = key.kind == text ? u"a number"_s : key.kind == boolean ? u"a string"_s : u"an object"_s;
            QTest::addRow("%s missing", key.path)
                << bytes(edited(full, path, std::nullopt)) << path + u": required key is missing"_s;
            QTest::addRow("%s null", key.path)
                << bytes(edited(full, path, QJsonValue(QJsonValue::Null))) << path + u": expected "_s + expected + u", found null"_s;
            QTest::addRow("%s wrong type", key.path)
                << bytes(edited(full, path, wrong)) << path + u": expected "_s + expected + u", found "_s + found;
        }
    }

    void requiredKeyFailsWholeDocument()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        QCOMPARE(decodingFailure(json), error);
    }

    // Optional keys may be missing or null, but a value of another type still fails.
    void optionalKeyOfWrongTypeFails_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("error");

        QTest::newRow("network_domain") << u"network_domain"_s << QJsonValue(5) << u"network_domain: expected a string, found a number"_s;
        QTest::newRow("member") << u"member"_s << QJsonValue(u"Ada"_s) << u"member: expected an object, found a string"_s;
        QTest::newRow("self") << u"self"_s << QJsonValue(QJsonArray()) << u"self: expected an object, found an array"_s;
        QTest::newRow("health") << u"health"_s << QJsonValue(u"ok"_s) << u"health: expected an array, found a string"_s;
        QTest::newRow("health item null") << u"health[1]"_s << QJsonValue(QJsonValue::Null) << u"health[1]: expected a string, found null"_s;
        QTest::newRow("member.picture") << u"member.picture"_s << QJsonValue(1) << u"member.picture: expected a string, found a number"_s;
        QTest::newRow("device relay") << u"devices[0].relay"_s << QJsonValue(false) << u"devices[0].relay: expected a string, found a boolean"_s;
        QTest::newRow("device connection") << u"devices[2].connection"_s << QJsonValue(1) << u"devices[2].connection: expected a string, found a number"_s;
        QTest::newRow("service url") << u"services[1].url"_s << QJsonValue(QJsonObject()) << u"services[1].url: expected a string, found an object"_s;
        QTest::newRow("device not an object") << u"devices[1]"_s << QJsonValue(u"storage"_s) << u"devices[1]: expected an object, found a string"_s;
        QTest::newRow("service null") << u"services[0]"_s << QJsonValue(QJsonValue::Null) << u"services[0]: expected an object, found null"_s;
    }

    void optionalKeyOfWrongTypeFails()
    {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        QFETCH(QString, error);
        QCOMPARE(decodingFailure(bytes(edited(fixtureObject(u"full.json"_s), path, value))), error);
    }

    void optionalKeyMissingOrNullIsAbsent_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Edit>("expectedChange");

        const struct {
            const char *path;
            Edit change;
        } keys[] = {
            {"network_domain", [](EngineStatus &s) { s.networkDomain.reset(); }},
            {"member", [](EngineStatus &s) { s.member.reset(); }},
            {"self", [](EngineStatus &s) { s.self.reset(); }},
            {"health", [](EngineStatus &s) { s.health.reset(); }},
            {"member.picture", [](EngineStatus &s) { s.member->picture.reset(); }},
            {"devices[1].connection", [](EngineStatus &s) { s.devices[1].connection.reset(); }},
            {"devices[1].relay", [](EngineStatus &s) { s.devices[1].relay.reset(); }},
            {"services[0].url", [](EngineStatus &s) { s.services[0].url.reset(); }},
        };
        for (const auto &key : keys) {
            QTest::addRow("%s missing", key.path) << QString::fromLatin1(key.path) << key.change;
            QTest::addRow("%s null", key.path) << QString::fromLatin1(key.path) << key.change;
        }
    }

    void optionalKeyMissingOrNullIsAbsent()
    {
        QFETCH(QString, path);
        QFETCH(Edit, expectedChange);
        const bool null = QByteArray(QTest::currentDataTag()).endsWith("null");
        const QJsonObject document = edited(fixtureObject(u"full.json"_s), path,
                                            null ? std::optional<QJsonValue>(QJsonValue::Null) : std::nullopt);
        EngineStatus expected = fullStatus();
        expectedChange(expected);
        QCOMPARE(EngineStatus::fromJson(bytes(document)), expected);
    }

    void connection_data()
    {
        QTest::addColumn<std::optional<QJsonValue>>("value");
        QTest::addColumn<std::optional<Connection>>("expected");
        QTest::addColumn<QString>("error");

        const QString wrong = u"devices[0].connection: expected \"direct\" or \"relayed\", found "_s;
        QTest::newRow("direct") << std::optional<QJsonValue>(u"direct"_s) << std::optional(Connection::direct) << QString();
        QTest::newRow("relayed") << std::optional<QJsonValue>(u"relayed"_s) << std::optional(Connection::relayed) << QString();
        QTest::newRow("null") << std::optional<QJsonValue>(QJsonValue::Null) << std::optional<Connection>() << QString();
        QTest::newRow("missing") << std::optional<QJsonValue>() << std::optional<Connection>() << QString();
        QTest::newRow("capitalised") << std::optional<QJsonValue>(u"Direct"_s) << std::optional<Connection>() << wrong + u"\"Direct\""_s;
        QTest::newRow("other word") << std::optional<QJsonValue>(u"relay"_s) << std::optional<Connection>() << wrong + u"\"relay\""_s;
        QTest::newRow("empty") << std::optional<QJsonValue>(u""_s) << std::optional<Connection>() << wrong + u"\"\""_s;
        QTest::newRow("padded") << std::optional<QJsonValue>(u" direct"_s) << std::optional<Connection>() << wrong + u"\" direct\""_s;
        // Outside text in an error message is cut short and made printable.
        QTest::newRow("long with control characters")
            << std::optional<QJsonValue>(u"\n"_s + QString(100, u'x')) << std::optional<Connection>()
            << wrong + u"\"?"_s + QString(39, u'x') + u"\u2026\""_s;
    }

    void connection()
    {
        QFETCH(std::optional<QJsonValue>, value);
        QFETCH(std::optional<Connection>, expected);
        QFETCH(QString, error);
        const QByteArray json = bytes(edited(fixtureObject(u"full.json"_s), u"devices[0].connection"_s, value));
        QCOMPARE(decodingFailure(json), error);
        if (error.isNull())
            QCOMPARE(EngineStatus::fromJson(json).devices[0].connection, expected);
    }

    void url_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");

        QTest::newRow("https with query and fragment") << u"https://grafana.home.example.net/d/x?orgId=1#panel"_s << true;
        QTest::newRow("IPv6 host and port") << u"http://[fd7a:115c::1]:3000/"_s << true;
        QTest::newRow("percent-encoded space") << u"http://files.example.net/My%20Files/"_s << true;
        QTest::newRow("international") << u"http://b\u00fccher.example/\u00fcber"_s << true;
        QTest::newRow("relative reference") << u"/dashboards"_s << true;
        QTest::newRow("other scheme") << u"smb://nas.home.example.net/share"_s << true;
        QTest::newRow("empty") << u""_s << false;
        QTest::newRow("space in host") << u"http://exa mple.net/"_s << false;
        QTest::newRow("space in path") << u"http://example.net/my files"_s << false;
        QTest::newRow("broken percent-encoding") << u"http://example.net/a%zz"_s << false;
        QTest::newRow("port out of range") << u"http://example.net:99999/"_s << false;
        QTest::newRow("unencoded brace") << u"http://example.net/{id}"_s << false;
        QTest::newRow("colon before any slash") << u":8080/x"_s << false;
        QTest::newRow("leading space") << u" http://example.net/"_s << false;
    }

    void url()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const QByteArray json = bytes(edited(fixtureObject(u"full.json"_s), u"services[1].url"_s, QJsonValue(text)));
        QCOMPARE(EngineStatus::isValidURLText(text), valid);
        if (!valid) {
            QVERIFY2(decodingFailure(json).startsWith(u"services[1].url: not a valid URL: "_s), qPrintable(decodingFailure(json)));
            return;
        }
        const EngineStatus status = EngineStatus::fromJson(json);
        QCOMPARE(status.services[1].url, std::optional(text));
        QCOMPARE(EngineStatus::fromJson(status.toJson()), status);
    }

    // The URL rule must be exactly QUrl's strict reading, shortcut or not: texts made by
    // mutating typical Service URLs, a few characters at a time, are judged alike by both.
    void urlRuleAgreesWithStrictQUrl()
    {
        const QStringList bases{
            u"https://grafana-42.acme-corp.brellow.net/dashboards?orgId=1&refresh=30s"_s,
            u"http://100.64.0.2:3000/"_s,
            u"http://photos.home.example.net/albums/2024#top"_s,
            u"smb+tls://nas.home.example.net:445/share/%41%2f?x=y&z#frag"_s,
            u"https://a.b.c.d/~user/it's(1)*!$,;=:@/?q"_s,
        };
        const QStringList pieces{
            u"a"_s, u"Z"_s, u"0"_s, u"9"_s, u"-"_s, u"."_s, u"_"_s, u"~"_s, u"!"_s, u"$"_s, u"&"_s, u"'"_s,
            u"("_s, u"*"_s, u"+"_s, u","_s, u";"_s, u"="_s, u":"_s, u"@"_s, u"/"_s, u"?"_s, u"#"_s, u"%"_s,
            u"["_s, u"]"_s, u"<"_s, u"\""_s, u"{"_s, u"|"_s, u"\\"_s, u"^"_s, u"`"_s, u" "_s, u"\t"_s,
            u"\u00fc"_s, u"%4"_s, u"%41"_s, u"%zz"_s, u"://"_s, u".."_s, u"xn--"_s, u"[::1]"_s, u"99999"_s,
            u"65535"_s, u"65536"_s, u"256"_s, u"01"_s, u"255.255.255.255"_s, u"1.2.3"_s, QString(64, u'x'),
        };
        QRandomGenerator random(20240611);
        for (int round = 0; round < 20000; ++round) {
            QString text = bases[random.bounded(bases.size())];
            const int edits = 1 + random.bounded(3);
            for (int e = 0; e < edits; ++e) {
                const qsizetype at = random.bounded(text.size() + 1);
                const QString &piece = pieces[random.bounded(pieces.size())];
                switch (random.bounded(3)) {
                case 0:
                    text.insert(at, piece);
                    break;
                case 1:
                    text.replace(at, piece.size(), piece);
                    break;
                default:
                    text.remove(at, 1 + random.bounded(4));
                    break;
                }
            }
            const bool strict = !text.isEmpty() && QUrl(text, QUrl::StrictMode).isValid();
            if (EngineStatus::isValidURLText(text) != strict)
                QFAIL(qPrintable(u"judged differently from QUrl: "_s + text));
        }
    }

    void notAStatusDocument_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error");

        const QByteArray minimal = fixture(u"minimal.json"_s);
        QTest::newRow("empty") << QByteArray() << u"not valid JSON"_s;
        QTest::newRow("truncated") << minimal.first(minimal.size() / 2) << u"not valid JSON"_s;
        QTest::newRow("trailing garbage") << minimal + "}" << u"not valid JSON"_s;
        QTest::newRow("invalid UTF-8") << QByteArray("{\"state\":\"Run\xff\",\"signed_in\":true,\"allow_incoming\":true,\"devices\":[],\"services\":[]}")
                                        << u"not valid JSON"_s;
        QTest::newRow("array") << QByteArray("[]") << u"expected an object, found an array"_s;
        QTest::newRow("empty object") << QByteArray("{}") << u"state: required key is missing"_s;
        // Qt's reader accepts an escaped unpaired surrogate; the document is still not text.
        const QString notUnicode = u"text that is not valid Unicode at offset "_s;
        QTest::newRow("unpaired surrogate in the state")
            << QByteArray(minimal).replace("\"Stopped\"", "\"Stop\\ud800\"") << notUnicode + u"15"_s;
        QTest::newRow("unpaired low surrogate in a device name")
            << QByteArray(minimal).replace("\"devices\": []", "\"devices\": [{\"name\":\"\\udc00\",\"dns_name\":\"\",\"address\":\"a\",\"os\":\"o\",\"online\":true}]")
            << notUnicode;
        QTest::newRow("unpaired surrogate in an ignored member")
            << QByteArray(minimal).replace("{", "{\"engine_version\": \"1.\\ud800\", ") << notUnicode;
        QTest::newRow("unpaired surrogate in an ignored member name")
            << QByteArray(minimal).replace("{", "{\"\\ud800\": 1, ") << notUnicode;
    }

    void notAStatusDocument()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        const QString failure = decodingFailure(json);
        QVERIFY2(failure.startsWith(error), qPrintable(failure));
    }

    // The decoder reads exactly what Qt's JSON reader reads, as it reads it, wherever simdjson
    // and Qt differ (a null `state` row: the document decodes, with that state).
    void readsWhatQtsReaderReads_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("error");

        const QByteArray rest = ",\"signed_in\":true,\"allow_incoming\":true,\"devices\":[],\"services\":[]}";
        const auto document = [&rest](const QByteArray &state, const QByteArray &extra = {}) {
            return "{" + extra + "\"state\":" + state + rest;
        };
        const QString notJson = u"not valid JSON: "_s;
        QTest::newRow("Qt's lenient numbers in an ignored member")
            << document("\"Running\"", "\"a\":1.,\"b\":-.5,\"c\":1.e5,") << u"Running"_s << QString();
        QTest::newRow("a number Qt cannot hold") << document("\"Running\"", "\"a\":1e400,") << QString() << notJson;
        QTest::newRow("a number cut short") << document("\"Running\"", "\"a\":1e,") << QString() << notJson;
        QTest::newRow("an unknown escape reads as the character") << document("\"Run\\q\"") << u"Runq"_s << QString();
        QTest::newRow("a control character inside a string") << document("\"Run\x01\"") << u"Run\x01"_s << QString();
        QTest::newRow("an escaped control character") << document("\"Run\\\x01\"") << u"Run\x01"_s << QString();
        QTest::newRow("an escaped stray byte reads as its value") << document("\"Run\\\xa2\"") << u"Run\u00a2"_s << QString();
        QTest::newRow("an escaped UTF-8 sequence is cut") << document("\"Run\\\xc3\xa9\"") << QString() << notJson;
        QTest::newRow("a key written with escapes") << QByteArray("{\"st\\u0061te\":\"Running\"" + rest) << u"Running"_s << QString();
        QTest::newRow("the last of a repeated key counts")
            << document("\"Running\"", "\"state\":5,") << u"Running"_s << QString();
        QTest::newRow("a repeated key of the wrong type last") << QByteArray("{\"state\":\"Running\",\"state\":5" + rest)
                                                               << QString() << u"state: expected a string, found a number"_s;
        QTest::newRow("a byte order mark") << "\xef\xbb\xbf" + document("\"Running\"") << u"Running"_s << QString();
        QTest::newRow("a string followed by a colon") << document("\"Running\"", "\"a\":\"b\":1,") << QString() << notJson;
        QTest::newRow("a literal cut short") << document("\"Running\"", "\"a\":tru,") << QString() << notJson;
        const QByteArray deep = QByteArray(1023, '[') + QByteArray(1023, ']');
        QTest::newRow("nesting of 1024") << document("\"Running\"", "\"a\":" + deep + ",") << u"Running"_s << QString();
        QTest::newRow("nesting of 1025") << document("\"Running\"", "\"a\":[" + deep + "],") << QString() << notJson;
        QTest::newRow("something after the object") << document("\"Running\"") + " {}" << QString() << notJson;
    }

    void readsWhatQtsReaderReads()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, state);
        QFETCH(QString, error);
        const QString failure = decodingFailure(json);
        if (!state.isNull()) {
            QVERIFY2(failure.isNull(), qPrintable(failure));
            QCOMPARE(EngineStatus::fromJson(json).state, state);
            return;
        }
        QVERIFY2(failure.startsWith(error), qPrintable(failure));
    }

    // A document handed over as text is not text when it holds an unpaired surrogate itself
    // (UTF-8 encoding would quietly turn it into U+FFFD).
    void decodeOfTextThatIsNotUnicodeFails()
    {
        const QString minimal = QString::fromUtf8(fixture(u"minimal.json"_s));
        QCOMPARE(EngineStatus::decode(minimal), EngineStatus::fromJson(fixture(u"minimal.json"_s)));
        const QString broken = QString(minimal).replace(u"Stopped"_s, u"Stop"_s + QChar(0xd800));
        QVERIFY_THROWS_EXCEPTION(DecodingError, EngineStatus::decode(broken));
        // A pair is text.
        const QString paired = QString(minimal).replace(u"Stopped"_s, u"Stop\U0001F600"_s);
        QCOMPARE(EngineStatus::decode(paired).state, u"Stop\U0001F600"_s);
    }

    void encodesTheDocumentKeys()
    {
        // The decoded fixture encodes to the fixture itself, less its unknown keys and nulls.
        QJsonObject expected = fixtureObject(u"full.json"_s);
        for (const char *path : {"engine_version", "member.role", "self.key_expiry", "self.connection",
                                 "devices[0].latency_ms", "devices[2].relay", "services[2].url", "services[2].port"})
            expected = edited(expected, QString::fromLatin1(path), std::nullopt);
        QCOMPARE(fullStatus().toJsonObject(), expected);
        QCOMPARE(QJsonDocument::fromJson(fullStatus().toJson()).object(), expected);
        QVERIFY(!fullStatus().toJson().contains('\n'));
    }

    void roundTrip_data()
    {
        QTest::addColumn<EngineStatus>("status");

        QTest::newRow("full") << fullStatus();
        QTest::newRow("minimal") << EngineStatus::fromJson(fixture(u"minimal.json"_s));
        QTest::newRow("awkward texts") << EngineStatus{
            .state = u"Starting"_s,
            .signedIn = true,
            .allowIncoming = true,
            .networkDomain = u""_s,
            .member = EngineStatus::Member{.name = u"\"Bobby\" Tables\n\U0001F600"_s, .email = u""_s},
            .devices = {EngineStatus::Device{.name = u"\u00e9t\u00e9"_s, .dnsName = u""_s, .address = u"fd7a::1"_s,
                                             .os = u""_s, .online = false, .connection = Connection::relayed, .relay = u""_s}},
            .services = {EngineStatus::Service{.name = u"files"_s, .dnsName = u""_s, .address = u""_s, .kind = u""_s,
                                               .url = u"http://b\u00fccher.example/My%20Files/\u00fc?q=%C3%A4#x"_s}},
            .health = QStringList(),
        };
    }

    void roundTrip()
    {
        QFETCH(EngineStatus, status);
        const QByteArray json = status.toJson();
        const EngineStatus decoded = EngineStatus::fromJson(json);
        QCOMPARE(decoded, status);
        QCOMPARE(decoded.toJson(), json);
        QVERIFY2(!json.contains("null"), json.constData());
    }

    void legacyMemberDecodesAlone()
    {
        const EngineStatus::Member member = EngineStatus::Member::fromJson(R"({"name":"Ada","email":"ada@example.net"})");
        QCOMPARE(member, (EngineStatus::Member{.name = u"Ada"_s, .email = u"ada@example.net"_s}));
        QCOMPARE(EngineStatus::Member::fromJson(fullStatus().member->toJson()), *fullStatus().member);
        QVERIFY_THROWS_EXCEPTION(DecodingError, EngineStatus::Member::fromJson(R"({"name":"Ada"})"));
        QVERIFY_THROWS_EXCEPTION(DecodingError, EngineStatus::Member::fromJson("\"Ada\""));
    }

    void equalityComparesEveryField_data()
    {
        QTest::addColumn<Edit>("change");

        QTest::newRow("state") << Edit([](EngineStatus &s) { s.state = u"running"_s; });
        QTest::newRow("signedIn") << Edit([](EngineStatus &s) { s.signedIn = false; });
        QTest::newRow("allowIncoming") << Edit([](EngineStatus &s) { s.allowIncoming = true; });
        QTest::newRow("networkDomain") << Edit([](EngineStatus &s) { s.networkDomain = u""_s; });
        QTest::newRow("member.email") << Edit([](EngineStatus &s) { s.member->email = u"x@example.net"_s; });
        QTest::newRow("member.picture") << Edit([](EngineStatus &s) { s.member->picture.reset(); });
        QTest::newRow("self.online") << Edit([](EngineStatus &s) { s.self->online = false; });
        QTest::newRow("device order") << Edit([](EngineStatus &s) { s.devices.swapItemsAt(0, 1); });
        QTest::newRow("a Device fewer") << Edit([](EngineStatus &s) { s.devices.removeLast(); });
        QTest::newRow("a Service more") << Edit([](EngineStatus &s) { s.services.append(s.services[0]); });
        QTest::newRow("device.dnsName") << Edit([](EngineStatus &s) { s.devices[2].dnsName = u"phone"_s; });
        QTest::newRow("device.os") << Edit([](EngineStatus &s) { s.devices[0].os = u"Linux"_s; });
        QTest::newRow("device.connection") << Edit([](EngineStatus &s) { s.devices[0].connection = Connection::relayed; });
        QTest::newRow("device.relay") << Edit([](EngineStatus &s) { s.devices[1].relay = u"eu2"_s; });
        QTest::newRow("service.kind") << Edit([](EngineStatus &s) { s.services[0].kind = u"tcp"_s; });
        QTest::newRow("service.address") << Edit([](EngineStatus &s) { s.services[0].address = u"100.64.0.9"_s; });
        QTest::newRow("service.url") << Edit([](EngineStatus &s) { s.services[0].url = u"https://photos.home.example.net/albums?sort=name"_s; });
        QTest::newRow("health") << Edit([](EngineStatus &s) { s.health->removeLast(); });
    }

    void equalityComparesEveryField()
    {
        QFETCH(Edit, change);
        EngineStatus changed = fullStatus();
        QCOMPARE(changed, fullStatus());
        change(changed);
        QVERIFY(!(changed == fullStatus()));
    }

    // Decoding against the previous document gives the same status; the entries equal to those
    // at the same places in the previous document are taken from it (sharing its texts).
    void decodingAgainstThePreviousDocument_data() { equalityComparesEveryField_data(); }

    void decodingAgainstThePreviousDocument()
    {
        QFETCH(Edit, change);
        const EngineStatus previous = EngineStatus::fromJson(fixture(u"full.json"_s));
        EngineStatus changed = fullStatus();
        change(changed);
        const EngineStatus decoded = EngineStatus::fromJson(changed.toJson(), &previous);
        QCOMPARE(decoded, changed);
        QCOMPARE(EngineStatus::tryFromJson(changed.toJson(), nullptr, &previous), changed);
        for (qsizetype i = 0; i < std::min(decoded.devices.size(), previous.devices.size()); ++i) {
            const bool same = decoded.devices[i] == previous.devices[i];
            QCOMPARE(decoded.devices[i].name.constData() == previous.devices[i].name.constData(), same);
            QCOMPARE(decoded.devices[i].address.constData() == previous.devices[i].address.constData(), same);
        }
        for (qsizetype i = 0; i < std::min(decoded.services.size(), previous.services.size()); ++i) {
            const bool same = decoded.services[i] == previous.services[i];
            QCOMPARE(decoded.services[i].name.constData() == previous.services[i].name.constData(), same);
            QCOMPARE(decoded.services[i].address.constData() == previous.services[i].address.constData(), same);
        }
        // A list equal as a whole is the previous list itself, shared rather than copied.
        QCOMPARE(decoded.devices.constData() == previous.devices.constData(), decoded.devices == previous.devices);
        QCOMPARE(decoded.services.constData() == previous.services.constData(), decoded.services == previous.services);
    }

    // A list taken whole from the previous document is still each document's own: changing it
    // in one leaves the other as it was, and the changed one's digests no longer describe it.
    void sharedListsStayEachDocumentsOwn()
    {
        const QByteArray json = fixture(u"full.json"_s);
        const EngineStatus previous = EngineStatus::fromJson(json);
        EngineStatus decoded = EngineStatus::fromJson(json, &previous);
        QCOMPARE(decoded.devices.constData(), previous.devices.constData());
        QCOMPARE(decoded.services.constData(), previous.services.constData());
        QVERIFY(StatusDigests::of(decoded));

        decoded.devices[0].online = !decoded.devices[0].online;
        decoded.services[1].kind = u"udp"_s;
        QCOMPARE(previous, fullStatus());
        QVERIFY(StatusDigests::of(previous));
        QVERIFY(!StatusDigests::of(decoded));
        QVERIFY(!StatusEquality::differences(previous, decoded).none());
        // Decoding against the changed document lends none of its entries.
        const EngineStatus again = EngineStatus::fromJson(json, &decoded);
        QCOMPARE(again, fullStatus());
        QVERIFY(again.devices.constData() != decoded.devices.constData());
        QVERIFY(again.devices[1].name.constData() != decoded.devices[1].name.constData());
    }

    // A previous document that was not decoded, or was changed since, lends nothing: what it
    // holds at a place may no longer be what its digests say.
    void previousDocumentChangedSinceLendsNothing_data()
    {
        QTest::addColumn<Edit>("change");
        QTest::newRow("a Device's system") << Edit([](EngineStatus &s) { s.devices[0].os = u"windows"_s; });
        QTest::newRow("a Device's connection") << Edit([](EngineStatus &s) { s.devices[0].connection.reset(); });
        QTest::newRow("a Service's kind") << Edit([](EngineStatus &s) { s.services[2].kind = u"udp"_s; });
        QTest::newRow("a Service replaced")
            << Edit([](EngineStatus &s) { s.services[1] = EngineStatus::Service{.name = u"CI"_s, .address = u"x"_s}; });
        QTest::newRow("the Devices replaced") << Edit([](EngineStatus &s) { s.devices = {s.devices[0]}; });
    }

    void previousDocumentChangedSinceLendsNothing()
    {
        QFETCH(Edit, change);
        EngineStatus previous = EngineStatus::fromJson(fixture(u"full.json"_s));
        change(previous);
        const QByteArray json = fixture(u"full.json"_s);
        QCOMPARE(EngineStatus::fromJson(json, &previous), fullStatus());
        EngineStatus built = fullStatus();
        change(built);
        QCOMPARE(EngineStatus::fromJson(json, &built), fullStatus());
        const EngineStatus decoded = EngineStatus::fromJson(json, &built);
        for (qsizetype i = 0; i < std::min(decoded.devices.size(), built.devices.size()); ++i)
            QVERIFY(decoded.devices[i].name.constData() != built.devices[i].name.constData());
    }

    void isRunning_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("running");

        QTest::newRow("Running") << u"Running"_s << true;
        QTest::newRow("lower case") << u"running"_s << false;
        QTest::newRow("Starting") << u"Starting"_s << false;
        QTest::newRow("trailing space") << u"Running "_s << false;
        QTest::newRow("empty") << u""_s << false;
    }

    void isRunning()
    {
        QFETCH(QString, state);
        QFETCH(bool, running);
        QCOMPARE((EngineStatus{.state = state}.isRunning()), running);
    }

    void devicesOnlineFirstKeepsDocumentOrderInEachGroup()
    {
        const EngineStatus status{.devices = {device(u"A"_s, u"1"_s, false), device(u"B"_s, u"2"_s, true),
                                              device(u"C"_s, u"3"_s, false), device(u"D"_s, u"4"_s, true)}};
        QStringList names;
        for (const auto &d : status.devicesOnlineFirst())
            names << d.name;
        QCOMPARE(names, (QStringList{u"B"_s, u"D"_s, u"A"_s, u"C"_s}));
    }

    void servicesOnlineFirst_data()
    {
        // Devices as "address online|offline", Services as "name@address".
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QStringList>("services");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("offline host listed first goes last")
            << QStringList{u"100.64.0.5 offline"_s, u"100.64.0.2 online"_s}
            << QStringList{u"ci@100.64.0.5"_s, u"photos@100.64.0.2"_s, u"ssh@100.96.0.7"_s}
            << QStringList{u"photos"_s, u"ssh"_s, u"ci"_s};
        QTest::newRow("nothing offline keeps order")
            << QStringList{u"100.64.0.5 online"_s}
            << QStringList{u"ci@100.64.0.5"_s, u"photos@100.64.0.2"_s}
            << QStringList{u"ci"_s, u"photos"_s};
        QTest::newRow("addresses compared as exact texts")
            << QStringList{u"100.64.0.5 offline"_s}
            << QStringList{u"b@100.64.0.5"_s, u"a@100.64.0.05"_s}
            << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("two offline hosts interleaved")
            << QStringList{u"Y offline"_s, u"X offline"_s}
            << QStringList{u"y1@Y"_s, u"a@Z"_s, u"x1@X"_s, u"y2@Y"_s}
            << QStringList{u"a"_s, u"y1"_s, u"x1"_s, u"y2"_s};
        QTest::newRow("an offline Device makes its address offline")
            << QStringList{u"X online"_s, u"X offline"_s}
            << QStringList{u"x@X"_s, u"z@Z"_s}
            << QStringList{u"z"_s, u"x"_s};
    }

    void servicesOnlineFirst()
    {
        QFETCH(QStringList, devices);
        QFETCH(QStringList, services);
        QFETCH(QStringList, expected);
        EngineStatus status;
        for (const QString &d : devices)
            status.devices << device(u"d"_s + QString::number(status.devices.size()), d.section(u' ', 0, 0), d.endsWith(u" online"));
        for (const QString &s : services)
            status.services << EngineStatus::Service{.name = s.section(u'@', 0, 0), .address = s.section(u'@', 1)};
        QStringList names;
        for (const auto &service : status.servicesOnlineFirst())
            names << service.name;
        QCOMPARE(names, expected);
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");

        QTest::newRow("first and last word") << u"ada lovelace"_s << u"AL"_s;
        QTest::newRow("middle words ignored") << u"Ada Byron King Lovelace"_s << u"AL"_s;
        QTest::newRow("extra spaces") << u"  ada   lovelace  "_s << u"AL"_s;
        QTest::newRow("e-mail-like") << u"ada.lovelace@example.net"_s << u"A"_s;
        QTest::newRow("e-mail-like with a space") << u"ada lovelace@example.net"_s << u"A"_s;
        QTest::newRow("single word") << u"ada"_s << u"A"_s;
        QTest::newRow("one word amid spaces") << u" ada "_s << u"A"_s;
        QTest::newRow("only spaces") << u"   "_s << u""_s;
        QTest::newRow("empty") << u""_s << u"?"_s;
        QTest::newRow("tab is no separator") << u"ada\tlovelace"_s << u"A"_s;
        QTest::newRow("accented") << u"\u00e9mile zola"_s << u"\u00c9Z"_s;
        QTest::newRow("combining accent stays") << u"e\u0301mile zola"_s << u"E\u0301Z"_s;
        QTest::newRow("outside the BMP") << u"\U0001D4D0da \U00010428ob"_s << u"\U0001D4D0\U00010400"_s;
        QTest::newRow("flag emoji") << u"\U0001F1EB\U0001F1F7 team"_s << u"\U0001F1EB\U0001F1F7T"_s;
        QTest::newRow("sharp s") << u"\u00dfolt"_s << u"SS"_s;
    }

    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QCOMPARE((EngineStatus::Member{.name = name}.initials()), initials);
    }

    void ids()
    {
        const EngineStatus::Device named{.name = u"nas"_s, .dnsName = u"nas.home.example.net"_s};
        const EngineStatus::Device bare{.name = u"nas"_s};
        const EngineStatus::Device otherBare{.name = u"nas"_s, .address = u"100.64.0.9"_s};
        QCOMPARE(named.id(), u"nas.home.example.net"_s);
        QCOMPARE(bare.id(), u"nas"_s);
        QCOMPARE(bare.id(), otherBare.id()); // same name, no DNS name: one identity
        QCOMPARE((EngineStatus::Service{.name = u"Photos"_s, .dnsName = u"photos.example.net"_s}.id()), u"Photos"_s);
    }

    void openURL_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("dnsName");
        QTest::addColumn<bool>("hasURL");
        QTest::addColumn<QString>("expected"); // null: absent

        QTest::newRow("DNS name, whatever url says") << u"Photos"_s << u"photos.home.example.net"_s << true << u"http://photos.home.example.net"_s;
        QTest::newRow("name when no DNS name") << u"grafana"_s << u""_s << true << u"http://grafana"_s;
        QTest::newRow("no url") << u"grafana"_s << u"grafana.home.example.net"_s << false << QString();
        QTest::newRow("name not a host") << u"My Photos"_s << u""_s << true << QString();
        QTest::newRow("no names") << u""_s << u""_s << true << QString();
        QTest::newRow("user info in name") << u"bank.example@evil.example"_s << u""_s << true << QString();
        QTest::newRow("bad port in DNS name") << u"x"_s << u"x.example:99999"_s << true << QString();
    }

    void openURL()
    {
        QFETCH(QString, name);
        QFETCH(QString, dnsName);
        QFETCH(bool, hasURL);
        QFETCH(QString, expected);
        const EngineStatus::Service service{
            .name = name, .dnsName = dnsName, .address = u"100.64.0.2"_s, .kind = u"web"_s,
            .url = hasURL ? std::optional(u"https://elsewhere.example/path"_s) : std::nullopt};
        const std::optional<QUrl> open = service.openURL();
        QCOMPARE(open.has_value(), !expected.isNull());
        if (open)
            QCOMPARE(open->toString(), expected);
    }
};

QTEST_GUILESS_MAIN(EngineStatusTest)
#include "tst_engine_status.moc"
