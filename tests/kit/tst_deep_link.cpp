#include "links/DeepLink.h"

#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;
using Rejection = DeepLink::Rejection;

Q_DECLARE_METATYPE(std::optional<DeepLink>)
Q_DECLARE_METATYPE(DeepLink::Rejection)

char *toString(const DeepLink &link)
{
    return qstrdup(link.client ? qPrintable(u"DeepLink(client: "_s + *link.client + u')') : "DeepLink(no client)");
}

namespace {

std::optional<DeepLink> link(const char *client = nullptr)
{
    return DeepLink{client ? std::optional(QString::fromLatin1(client)) : std::nullopt};
}

// `prefix` followed by as many "a" as make it `length` characters long.
QString padded(const QString &prefix, qsizetype length, const QString &suffix = {})
{
    return prefix + QString(length - prefix.size() - suffix.size(), u'a') + suffix;
}

} // namespace

class DeepLinkTest : public QObject
{
    Q_OBJECT

private slots:
    void clientsAreFixed()
    {
        QCOMPARE(DeepLink::clients, QStringList{u"gridwell"_s});
    }

    void equality()
    {
        QCOMPARE(*link(), *link());
        QCOMPARE(*link("gridwell"), *link("gridwell"));
        QVERIFY(!(*link() == *link("gridwell")));
        QVERIFY(!(*link("gridwell") == *link("other")));
    }

    // Every shape, in the order in which the parser tests them; `rejection` names the first
    // test a rejected link fails, so each row shows which rule caught it.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<DeepLink>>("expected");
        QTest::addColumn<Rejection>("rejection"); // meaningful only when rejected

        const auto accept = [](const char *tag, const QString &text, std::optional<DeepLink> expected) {
            QTest::newRow(tag) << text << expected << Rejection::tooLong;
        };
        const auto reject = [](const char *tag, const QString &text, Rejection rejection) {
            QTest::newRow(tag) << text << std::optional<DeepLink>() << rejection;
        };

        // 1. length
        reject("513 characters", padded(u"brellow://sign-in/"_s, 513), Rejection::tooLong);
        reject("100 KB", padded(u"brellow://sign-in?client="_s, 100 * 1024), Rejection::tooLong);
        // 2. must parse, strictly
        reject("empty", u""_s, Rejection::notAURL);
        reject("space in host", u"brellow://sign in"_s, Rejection::notAURL);
        reject("leading space", u" brellow://sign-in"_s, Rejection::notAURL);
        reject("trailing newline", u"brellow://sign-in\n"_s, Rejection::notAURL);
        reject("stray percent sign", u"brellow://sign-in?client=%zz"_s, Rejection::notAURL);
        reject("percent-encoded host", u"brellow://sign-%69n"_s, Rejection::notAURL);
        // 3. scheme
        reject("no scheme", u"//sign-in"_s, Rejection::scheme);
        reject("http", u"http://sign-in"_s, Rejection::scheme);
        reject("https", u"https://sign-in?client=gridwell"_s, Rejection::scheme);
        reject("file", u"file:///sign-in"_s, Rejection::scheme);
        reject("similar scheme", u"brellowx://sign-in"_s, Rejection::scheme);
        // 4. user, password, fragment, port
        reject("user", u"brellow://ada@sign-in"_s, Rejection::extraComponents);
        reject("user and password", u"brellow://ada:secret@sign-in"_s, Rejection::extraComponents);
        reject("empty user", u"brellow://@sign-in"_s, Rejection::extraComponents);
        reject("empty password", u"brellow://ada:@sign-in"_s, Rejection::extraComponents);
        reject("fragment", u"brellow://sign-in#top"_s, Rejection::extraComponents);
        reject("empty fragment", u"brellow://sign-in#"_s, Rejection::extraComponents);
        reject("fragment after client", u"brellow://sign-in?client=gridwell#x"_s, Rejection::extraComponents);
        reject("port", u"brellow://sign-in:80"_s, Rejection::extraComponents);
        reject("empty port", u"brellow://sign-in:"_s, Rejection::extraComponents);
        // 5. host
        reject("other host", u"brellow://other"_s, Rejection::host);
        reject("no authority", u"brellow:sign-in"_s, Rejection::host);
        reject("empty host", u"brellow:///sign-in"_s, Rejection::host);
        reject("trailing dot", u"brellow://sign-in."_s, Rejection::host);
        reject("subdomain", u"brellow://sign-in.example"_s, Rejection::host);
        // The host as written: Qt's international domain-name mapping would turn each of these
        // into "sign-in".
        reject("long s", u"brellow://\u017Fign-in"_s, Rejection::host);
        reject("fullwidth letters", u"brellow://\uFF53\uFF49\uFF47\uFF4E-\uFF49\uFF4E"_s, Rejection::host);
        reject("fullwidth hyphen", u"brellow://sign\uFF0Din"_s, Rejection::host);
        reject("soft hyphen", u"brellow://sign-in\u00AD"_s, Rejection::host);
        reject("fullwidth capitals", u"brellow://\uFF33\uFF29\uFF27\uFF2E-\uFF29\uFF2E"_s, Rejection::host);
        reject("mathematical bold letters", u"larkspan://\U0001D42C\U0001D422\U0001D420\U0001D427-\U0001D422\U0001D427?client=gridwell"_s,
               Rejection::host);
        reject("zero-width space", u"brellow://sig\u200Bn-in"_s, Rejection::host);
        // 6. path
        reject("extra path", u"brellow://sign-in/extra"_s, Rejection::path);
        reject("double slash", u"brellow://sign-in//"_s, Rejection::path);
        reject("encoded slash", u"brellow://sign-in/%2F"_s, Rejection::path);
        // 7. query
        accept("bare", u"brellow://sign-in"_s, link());
        accept("trailing slash", u"brellow://sign-in/"_s, link());
        accept("upper case scheme and host", u"BRELLOW://Sign-In"_s, link());
        accept("empty query", u"brellow://sign-in?"_s, link());
        accept("client", u"brellow://sign-in?client=gridwell"_s, link("gridwell"));
        accept("other scheme, same client", u"larkspan://sign-in?client=gridwell"_s, link("gridwell"));
        accept("client after slash", u"Larkspan://SIGN-IN/?client=gridwell"_s, link("gridwell"));
        accept("percent-encoded client", u"brellow://sign-in?cli%65nt=grid%77ell"_s, link("gridwell"));
        accept("empty client", u"brellow://sign-in?client="_s, link());
        accept("client without value", u"brellow://sign-in?client"_s, link());
        reject("client in other case", u"brellow://sign-in?client=Gridwell"_s, Rejection::query);
        reject("unknown client", u"brellow://sign-in?client=other"_s, Rejection::query);
        reject("name in other case", u"brellow://sign-in?Client=gridwell"_s, Rejection::query);
        reject("other item", u"brellow://sign-in?x=1"_s, Rejection::query);
        reject("duplicate item", u"brellow://sign-in?client=gridwell&client=gridwell"_s, Rejection::query);
        reject("client and other item", u"brellow://sign-in?client=gridwell&x=1"_s, Rejection::query);
        reject("trailing ampersand", u"brellow://sign-in?client=gridwell&"_s, Rejection::query);
        reject("lone ampersand", u"brellow://sign-in?&"_s, Rejection::query);
        reject("encoded equals sign", u"brellow://sign-in?client%3Dgridwell"_s, Rejection::query);
        reject("encoded ampersand in value", u"brellow://sign-in?client=gridwell%26x"_s, Rejection::query);
        reject("plus is not a space", u"brellow://sign-in?client=gridwell+"_s, Rejection::query);
        reject("second equals sign", u"brellow://sign-in?client=gridwell=x"_s, Rejection::query);
        reject("semicolon is no separator", u"brellow://sign-in?client=gridwell;x=1"_s, Rejection::query);
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<DeepLink>, expected);
        QFETCH(Rejection, rejection);

        Rejection why = Rejection::tooLong;
        const std::optional<DeepLink> parsed = DeepLink::parse(text, &why);
        QCOMPARE(parsed, expected);
        if (!expected)
            QCOMPARE(why, rejection);
        // A QUrl made from the text gives the same answer, except where QUrl's tolerant reading
        // already repaired or dropped the damage, or mapped a host that is not ASCII to one
        // that is: links from outside are parsed from their text for that reason.
        const QUrl url(text);
        const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        if (url.isValid() && url.toString(QUrl::FullyEncoded) == QUrl(text, QUrl::StrictMode).toString(QUrl::FullyEncoded)
            && !text.endsWith(u':') && ascii)
            QCOMPARE(DeepLink::parse(url), expected);
    }

    // 512 characters pass the length test, 513 do not. No link of the accepted shape is that
    // long, so the rejection shows which test a long link failed.
    void lengthBoundary_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Rejection>("rejection");

        QTest::newRow("512, long path") << padded(u"brellow://sign-in/"_s, 512) << Rejection::path;
        QTest::newRow("513, long path") << padded(u"brellow://sign-in/"_s, 513) << Rejection::tooLong;
        QTest::newRow("512, long client") << padded(u"brellow://sign-in?client="_s, 512) << Rejection::query;
        QTest::newRow("513, long client") << padded(u"brellow://sign-in?client="_s, 513) << Rejection::tooLong;
        QTest::newRow("512, long user") << padded(u"larkspan://"_s, 512, u"@sign-in"_s) << Rejection::extraComponents;
        QTest::newRow("513, long user") << padded(u"larkspan://"_s, 513, u"@sign-in"_s) << Rejection::tooLong;
    }

    void lengthBoundary()
    {
        QFETCH(QString, text);
        QFETCH(Rejection, rejection);
        Rejection why = Rejection::notAURL;
        QVERIFY(!DeepLink::parse(text, &why));
        QCOMPARE(why, rejection);
        why = Rejection::notAURL;
        QVERIFY(!DeepLink::parse(QUrl(text, QUrl::StrictMode), &why));
        QCOMPARE(why, rejection);
    }

    // The length counts the URL's fully encoded text, so characters that need encoding count
    // as what they become.
    void lengthCountsEncodedText()
    {
        const QUrl url(u"brellow://sign-in/"_s + QString(170, u'\u00e9')); // 18 + 170 * 6 characters encoded
        Rejection why = Rejection::notAURL;
        QVERIFY(!DeepLink::parse(url, &why));
        QCOMPARE(why, Rejection::tooLong);
    }

    // The plain form the desktop side hands to the model parses back to the same link.
    void plainFormParsesBack()
    {
        for (const std::optional<DeepLink> &original : {link(), link("gridwell")}) {
            const QUrl url = original->url();
            QVERIFY2(url.isValid(), qPrintable(url.toString()));
            QCOMPARE(DeepLink::parse(url), original);
            QCOMPARE(DeepLink::parse(url.toString()), original);
        }
        QCOMPARE(link("gridwell")->url().toString(), u"brellow://sign-in?client=gridwell"_s);
    }

    void invalidQUrlIsRejected()
    {
        Rejection why = Rejection::tooLong;
        QVERIFY(!DeepLink::parse(QUrl()));
        QVERIFY(!DeepLink::parse(QUrl(u"brellow://sign in"_s), &why));
        QCOMPARE(why, Rejection::notAURL);
    }
};

QTEST_GUILESS_MAIN(DeepLinkTest)
#include "tst_deep_link.moc"
