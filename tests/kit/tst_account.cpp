// The Account record: its stored JSON (strict reading, absent optionals left out, "created"
// relative to 2001-01-01), equality, and the derived title, subtitle, partner and initial;
// Partners and the AccountError texts.
#include "accounts/Account.h"
#include "accounts/AccountError.h"
#include "accounts/Partners.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

QDateTime utc(const QString &iso)
{
    QDateTime date = QDateTime::fromString(iso, Qt::ISODateWithMs);
    date.setTimeSpec(Qt::UTC);
    return date;
}

Account sample()
{
    Account account;
    account.id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    account.panelURL = QStringLiteral("https://brellow.gridwell.net");
    account.deviceID = QStringLiteral("dev-42");
    account.deviceToken = QStringLiteral("tok-secret");
    account.managedBy = QStringLiteral("gridwell");
    account.network = QStringLiteral("office.lk.internal.");
    account.memberName = QStringLiteral("Ada Lovelace");
    account.memberEmail = QStringLiteral("ada@example.org");
    account.deviceName = QStringLiteral("ada-laptop");
    account.address = QStringLiteral("100.64.0.7");
    account.created = utc(QStringLiteral("2024-03-01T12:00:00.250"));
    account.ownState = true;
    return account;
}

QJsonObject sampleObject()
{
    return QJsonObject{
        {QStringLiteral("id"), QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")},
        {QStringLiteral("panel_url"), QStringLiteral("https://brellow.gridwell.net")},
        {QStringLiteral("device_id"), QStringLiteral("dev-42")},
        {QStringLiteral("device_token"), QStringLiteral("tok-secret")},
        {QStringLiteral("managed_by"), QStringLiteral("gridwell")},
        {QStringLiteral("network"), QStringLiteral("office.lk.internal.")},
        {QStringLiteral("member_name"), QStringLiteral("Ada Lovelace")},
        {QStringLiteral("member_email"), QStringLiteral("ada@example.org")},
        {QStringLiteral("device_name"), QStringLiteral("ada-laptop")},
        {QStringLiteral("address"), QStringLiteral("100.64.0.7")},
        // 2024-03-01T12:00:00.250Z
        {QStringLiteral("created"), 730987200.25},
        {QStringLiteral("own_state"), true},
    };
}

QByteArray bytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

const QStringList requiredKeys = {QStringLiteral("id"), QStringLiteral("panel_url"), QStringLiteral("device_id"),
                                  QStringLiteral("device_token"), QStringLiteral("created"), QStringLiteral("own_state")};
const QStringList optionalKeys = {QStringLiteral("managed_by"), QStringLiteral("network"), QStringLiteral("member_name"),
                                  QStringLiteral("member_email"), QStringLiteral("device_name"), QStringLiteral("address")};

} // namespace

Q_DECLARE_METATYPE(AccountError)
Q_DECLARE_METATYPE(Account)

class AccountTest : public QObject
{
    Q_OBJECT

private slots:
    void decodesEveryField()
    {
        const std::optional<Account> account = Account::fromJson(bytes(sampleObject()));
        QVERIFY(account);
        QCOMPARE(*account, sample());
        QCOMPARE(account->created.toString(Qt::ISODateWithMs), QStringLiteral("2024-03-01T12:00:00.250Z"));
    }

    // A required key missing, null or of another type fails the whole record; optional keys
    // may be missing or null but not of another type.
    void decodingIsStrict_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: the key is left out
        QTest::addColumn<bool>("decodes");
        for (const QString &key : requiredKeys) {
            QTest::addRow("%s missing", qPrintable(key)) << key << QJsonValue(QJsonValue::Undefined) << false;
            QTest::addRow("%s null", qPrintable(key)) << key << QJsonValue(QJsonValue::Null) << false;
        }
        for (const QString &key : optionalKeys) {
            QTest::addRow("%s missing", qPrintable(key)) << key << QJsonValue(QJsonValue::Undefined) << true;
            QTest::addRow("%s null", qPrintable(key)) << key << QJsonValue(QJsonValue::Null) << true;
        }
        QTest::newRow("id number") << QStringLiteral("id") << QJsonValue(7) << false;
        QTest::newRow("device_token array") << QStringLiteral("device_token") << QJsonValue(QJsonArray{QStringLiteral("t")}) << false;
        QTest::newRow("created text") << QStringLiteral("created") << QJsonValue(QStringLiteral("2024-03-01T12:00:00Z")) << false;
        QTest::newRow("created bool") << QStringLiteral("created") << QJsonValue(true) << false;
        QTest::newRow("created beyond any calendar") << QStringLiteral("created") << QJsonValue(1e300) << false;
        QTest::newRow("created integer") << QStringLiteral("created") << QJsonValue(730987200) << true;
        QTest::newRow("own_state text") << QStringLiteral("own_state") << QJsonValue(QStringLiteral("true")) << false;
        QTest::newRow("own_state number") << QStringLiteral("own_state") << QJsonValue(1) << false;
        QTest::newRow("network number") << QStringLiteral("network") << QJsonValue(3) << false;
        QTest::newRow("managed_by bool") << QStringLiteral("managed_by") << QJsonValue(false) << false;
        QTest::newRow("member_email object") << QStringLiteral("member_email") << QJsonValue(QJsonObject{}) << false;
        QTest::newRow("unknown key") << QStringLiteral("colour") << QJsonValue(QStringLiteral("teal")) << true;
    }

    void decodingIsStrict()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, decodes);
        QJsonObject object = sampleObject();
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
        const std::optional<Account> account = Account::fromJson(bytes(object));
        QCOMPARE(account.has_value(), decodes);
        if (account && optionalKeys.contains(key) && !value.isString())
            QVERIFY(!account->jsonObject()->contains(key));
    }

    void bytesThatAreNotOneObjectDoNotDecode_data()
    {
        QTest::addColumn<QByteArray>("json");
        const QByteArray whole = bytes(sampleObject());
        QTest::newRow("truncated") << whole.left(whole.size() - 9);
        QTest::newRow("trailing garbage") << whole + "}";
        QTest::newRow("array of the object") << "[" + whole + "]";
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("binary") << QByteArray("\x00\xff{", 3);
        QTest::newRow("unpaired surrogate in a text")
            << QByteArray(whole).replace("\"tok-secret\"", "\"tok\\ud800\"");
        QTest::newRow("unpaired surrogate in an unknown member")
            << QByteArray(whole).replace("{", "{\"note\":\"\\udfff\",");
        QTest::newRow("unpaired surrogate in an unknown member name")
            << QByteArray(whole).replace("{", "{\"\\ud800\":1,");
    }

    void bytesThatAreNotOneObjectDoNotDecode()
    {
        QFETCH(QByteArray, json);
        QCOMPARE(Account::fromJson(json), std::nullopt);
    }

    void encodingLeavesAbsentOptionalsOut()
    {
        Account account = sample();
        account.managedBy.reset();
        account.network.reset();
        account.memberName.reset();
        account.memberEmail.reset();
        account.deviceName.reset();
        account.address.reset();
        account.ownState = false;
        const std::optional<QByteArray> json = account.json();
        QVERIFY(json);
        QVERIFY2(!json->contains("null") && !json->contains(' ') && !json->contains('\n'), json->constData());
        const QJsonObject object = QJsonDocument::fromJson(*json).object();
        QStringList keys = object.keys();
        keys.sort();
        QStringList expected = requiredKeys;
        expected.sort();
        QCOMPARE(keys, expected);
        QCOMPARE(object.value(QStringLiteral("own_state")), QJsonValue(false));
        QCOMPARE(Account::fromJson(*json), account);
    }

    void encodingWritesEveryPresentField()
    {
        const std::optional<QJsonObject> object = sample().jsonObject();
        QVERIFY(object);
        QCOMPARE(*object, sampleObject());
    }

    // "created" is written as seconds since 2001-01-01 00:00:00 UTC and reads back exactly.
    void createdIsSecondsSince2001_data()
    {
        QTest::addColumn<QDateTime>("created");
        QTest::addColumn<double>("seconds");
        QTest::newRow("the reference date") << utc(QStringLiteral("2001-01-01T00:00:00.000")) << 0.0;
        QTest::newRow("one and a half seconds later") << utc(QStringLiteral("2001-01-01T00:00:01.500")) << 1.5;
        QTest::newRow("a millisecond later") << utc(QStringLiteral("2001-01-01T00:00:00.001")) << 0.001;
        QTest::newRow("before 2001") << utc(QStringLiteral("2000-12-31T23:59:59.000")) << -1.0;
        QTest::newRow("2024 with milliseconds") << utc(QStringLiteral("2024-03-01T12:00:00.250")) << 730987200.25;
        QTest::newRow("odd milliseconds") << utc(QStringLiteral("2025-07-14T09:08:07.123")) << 774176887.123;
        QTest::newRow("Unix epoch") << utc(QStringLiteral("1970-01-01T00:00:00.000")) << -978307200.0;
        QTest::newRow("far future") << utc(QStringLiteral("9999-12-31T23:59:59.999")) << 252423993599.999;
        QTest::newRow("given in another zone")
            << QDateTime::fromString(QStringLiteral("2001-01-01T02:00:01.500+02:00"), Qt::ISODateWithMs) << 1.5;
    }

    void createdIsSecondsSince2001()
    {
        QFETCH(QDateTime, created);
        QFETCH(double, seconds);
        Account account = sample();
        account.created = created;
        const std::optional<QByteArray> json = account.json();
        QVERIFY(json);
        QCOMPARE(QJsonDocument::fromJson(*json).object().value(QStringLiteral("created")).toDouble(), seconds);
        const std::optional<Account> read = Account::fromJson(*json);
        QVERIFY(read);
        QCOMPARE(read->created.toMSecsSinceEpoch(), created.toMSecsSinceEpoch());
        QCOMPARE(read->created.timeSpec(), Qt::UTC);
        QCOMPARE(*read, account);
    }

    // Digits finer than a millisecond (another writer's) read as the nearest millisecond.
    void finerCreatedReadsAsNearestMillisecond()
    {
        QJsonObject object = sampleObject();
        object.insert(QStringLiteral("created"), 730987200.2506789);
        const std::optional<Account> account = Account::fromJson(bytes(object));
        QVERIFY(account);
        QCOMPARE(account->created, utc(QStringLiteral("2024-03-01T12:00:00.251")));
    }

    void unwritableAccountDoesNotEncode_data()
    {
        QTest::addColumn<Account>("account");
        Account noDate = sample();
        noDate.created = QDateTime();
        QTest::newRow("no created date") << noDate;
        Account farAway = sample();
        farAway.created = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::max() / 2, Qt::UTC);
        QTest::newRow("created beyond the exact range") << farAway;
        Account brokenText = sample();
        brokenText.deviceToken = QStringLiteral("tok") + QChar(0xdc00);
        QTest::newRow("unpaired surrogate in the token") << brokenText;
        Account brokenOptional = sample();
        brokenOptional.memberName = QString(QChar(0xd800));
        QTest::newRow("unpaired surrogate in an optional") << brokenOptional;
    }

    void unwritableAccountDoesNotEncode()
    {
        QFETCH(Account, account);
        QCOMPARE(account.json(), std::nullopt);
    }

    void equalityComparesEveryField_data()
    {
        QTest::addColumn<Account>("other");
        const Account base = sample();
        const auto with = [&](auto change) {
            Account changed = base;
            change(changed);
            return changed;
        };
        QTest::newRow("id") << with([](Account &a) { a.id = QStringLiteral("1f8fad5b-d9cb-469f-a165-70867728950e"); });
        QTest::newRow("panelURL") << with([](Account &a) { a.panelURL += u'/'; });
        QTest::newRow("deviceID") << with([](Account &a) { a.deviceID = QStringLiteral("dev-43"); });
        QTest::newRow("deviceToken") << with([](Account &a) { a.deviceToken = QStringLiteral("other"); });
        QTest::newRow("managedBy absent") << with([](Account &a) { a.managedBy.reset(); });
        QTest::newRow("network") << with([](Account &a) { a.network = QStringLiteral("home"); });
        QTest::newRow("memberName empty") << with([](Account &a) { a.memberName = QString(); });
        QTest::newRow("memberEmail") << with([](Account &a) { a.memberEmail = QStringLiteral("b@example.org"); });
        QTest::newRow("deviceName") << with([](Account &a) { a.deviceName.reset(); });
        QTest::newRow("address") << with([](Account &a) { a.address = QStringLiteral("100.64.0.8"); });
        QTest::newRow("created by a millisecond") << with([](Account &a) { a.created = a.created.addMSecs(1); });
        QTest::newRow("ownState") << with([](Account &a) { a.ownState = false; });
    }

    void equalityComparesEveryField()
    {
        QFETCH(Account, other);
        QVERIFY(!(other == sample()));
        QVERIFY(sample() == sample());
    }

    void title_data()
    {
        QTest::addColumn<std::optional<QString>>("network");
        QTest::addColumn<QString>("title");
        using Text = std::optional<QString>;
        QTest::newRow("final dot and suffix") << Text(QStringLiteral("office.lk.internal.")) << QStringLiteral("office");
        QTest::newRow("suffix") << Text(QStringLiteral("office.lk.internal")) << QStringLiteral("office");
        QTest::newRow("spaces around the bare suffix") << Text(QStringLiteral("  .lk.internal \t")) << QStringLiteral("Network");
        QTest::newRow("absent") << Text() << QStringLiteral("Network");
        QTest::newRow("empty") << Text(QString()) << QStringLiteral("Network");
        QTest::newRow("only spaces") << Text(QStringLiteral(" \u00a0\u3000\t")) << QStringLiteral("Network");
        QTest::newRow("no leading dot") << Text(QStringLiteral("lk.internal")) << QStringLiteral("lk.internal");
        QTest::newRow("just a dot") << Text(QStringLiteral(".")) << QStringLiteral("Network");
        QTest::newRow("one dot only dropped") << Text(QStringLiteral("home..")) << QStringLiteral("home.");
        QTest::newRow("suffix is case-sensitive") << Text(QStringLiteral("office.LK.internal")) << QStringLiteral("office.LK.internal");
        QTest::newRow("suffix only once") << Text(QStringLiteral("a.lk.internal.lk.internal")) << QStringLiteral("a.lk.internal");
        QTest::newRow("unicode spaces trimmed") << Text(QStringLiteral("\u2003Caf\u00e9.lk.internal\u00a0")) << QStringLiteral("Caf\u00e9");
        QTest::newRow("line breaks kept") << Text(QStringLiteral("\nlab\n")) << QStringLiteral("\nlab\n");
        QTest::newRow("dot then spaces") << Text(QStringLiteral("lab. ")) << QStringLiteral("lab");
        QTest::newRow("no dot re-trim") << Text(QStringLiteral("lab .")) << QStringLiteral("lab ");
    }

    void title()
    {
        QFETCH(std::optional<QString>, network);
        QFETCH(QString, title);
        Account account = sample();
        account.network = network;
        QCOMPARE(account.title(), title);
    }

    void initial_data()
    {
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("initial");
        QTest::newRow("lower-case letter") << QStringLiteral("office") << QStringLiteral("O");
        QTest::newRow("dash, space, digit") << QStringLiteral("- 9lives") << QStringLiteral("9");
        QTest::newRow("only punctuation") << QStringLiteral("-.!?") << QStringLiteral("?");
        QTest::newRow("title fallback") << QStringLiteral(".lk.internal") << QStringLiteral("N");
        QTest::newRow("accented") << QStringLiteral("\u00e9cole") << QStringLiteral("\u00c9");
        QTest::newRow("combining mark kept") << QStringLiteral("e\u0301cole") << QStringLiteral("E\u0301");
        QTest::newRow("letter beyond the BMP") << QStringLiteral("\U00010428x") << QStringLiteral("\U00010400");
        QTest::newRow("emoji skipped") << QStringLiteral("\U0001F680rocket") << QStringLiteral("R");
        QTest::newRow("sharp s") << QStringLiteral("\u00dfeta") << QStringLiteral("SS");
        QTest::newRow("CJK") << QStringLiteral("\u6771\u4eac") << QStringLiteral("\u6771");
        QTest::newRow("fraction number") << QStringLiteral("\u00bd-net") << QStringLiteral("\u00bd");
    }

    void initial()
    {
        QFETCH(QString, network);
        QFETCH(QString, initial);
        Account account = sample();
        account.network = network;
        QCOMPARE(account.initial(), initial);
    }

    void subtitleAndPartner_data()
    {
        using Text = std::optional<QString>;
        QTest::addColumn<Text>("managedBy");
        QTest::addColumn<Text>("memberName");
        QTest::addColumn<Text>("memberEmail");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<Text>("partner");
        const Text name(QStringLiteral("Ada")), email(QStringLiteral("ada@example.org"));
        QTest::newRow("gridwell") << Text(QStringLiteral("gridwell")) << name << email
                                  << QStringLiteral("Managed by Gridwell") << Text(QStringLiteral("Gridwell"));
        QTest::newRow("acme") << Text(QStringLiteral("acme")) << Text() << Text()
                              << QStringLiteral("Managed by Acme") << Text(QStringLiteral("Acme"));
        QTest::newRow("empty partner key") << Text(QString()) << name << email << QStringLiteral("Managed by ") << Text(QString());
        QTest::newRow("email first") << Text() << name << email << *email << Text();
        QTest::newRow("name without email") << Text() << name << Text() << *name << Text();
        QTest::newRow("empty email still wins") << Text() << name << Text(QString()) << QString() << Text();
        QTest::newRow("nothing") << Text() << Text() << Text() << QString() << Text();
    }

    void subtitleAndPartner()
    {
        using Text = std::optional<QString>;
        QFETCH(Text, managedBy);
        QFETCH(Text, memberName);
        QFETCH(Text, memberEmail);
        QFETCH(QString, subtitle);
        QFETCH(Text, partner);
        Account account = sample();
        account.managedBy = managedBy;
        account.memberName = memberName;
        account.memberEmail = memberEmail;
        QCOMPARE(account.subtitle(), subtitle);
        QCOMPARE(account.partner(), partner);
    }

    void partnerNames_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::newRow("gridwell") << QStringLiteral("gridwell") << QStringLiteral("Gridwell");
        QTest::newRow("Gridwell is not the key") << QStringLiteral("GRIDWELL") << QStringLiteral("GRIDWELL");
        QTest::newRow("acme") << QStringLiteral("acme") << QStringLiteral("Acme");
        QTest::newRow("rest unchanged") << QStringLiteral("mEGA corp") << QStringLiteral("MEGA corp");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("digit first") << QStringLiteral("3com") << QStringLiteral("3com");
        QTest::newRow("letter beyond the BMP") << QStringLiteral("\U00010428abc") << QStringLiteral("\U00010400abc");
        QTest::newRow("combining mark") << QStringLiteral("e\u0301tat") << QStringLiteral("E\u0301tat");
    }

    void partnerNames()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QCOMPARE(Partners::name(key), name);
    }

    void accountErrorTexts_data()
    {
        QTest::addColumn<AccountError>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("panelNotAllowed")
            << AccountError::panelNotAllowed(QStringLiteral("https://evil.example"))
            << QStringLiteral("https://evil.example is not a Brellow address, so this account's Device token stays on "
                              "this computer. Sign out of it and sign in again.");
        QTest::newRow("panelNotAllowed with placeholders in the URL")
            << AccountError::panelNotAllowed(QStringLiteral("https://x.example/%2%1"))
            << QStringLiteral("https://x.example/%2%1 is not a Brellow address, so this account's Device token stays on "
                              "this computer. Sign out of it and sign in again.");
        QTest::newRow("badID") << AccountError::badID() << QStringLiteral("The account's identifier is not valid.");
        QTest::newRow("stillRunning") << AccountError::stillRunning()
                                      << QStringLiteral("The tunnel of the current Network did not stop, so Brellow did not switch.");
    }

    void accountErrorTexts()
    {
        QFETCH(AccountError, error);
        QFETCH(QString, text);
        QCOMPARE(error.description(), text);
        QCOMPARE(QString::fromUtf8(error.what()), text);
    }

    void accountErrorEquality()
    {
        const QString url = QStringLiteral("https://a.example");
        QVERIFY(AccountError::panelNotAllowed(url) == AccountError::panelNotAllowed(url));
        QVERIFY(!(AccountError::panelNotAllowed(url) == AccountError::panelNotAllowed(url + u'/')));
        QVERIFY(AccountError::badID() == AccountError::badID());
        QVERIFY(!(AccountError::badID() == AccountError::stillRunning()));
        QVERIFY(!(AccountError::panelNotAllowed(QString()) == AccountError::badID()));
        QCOMPARE(AccountError::stillRunning().code(), AccountError::Code::stillRunning);
    }
};

QTEST_GUILESS_MAIN(AccountTest)
#include "tst_account.moc"
