#include "links/DeepLink.h"

using namespace Qt::StringLiterals;

namespace {

std::optional<DeepLink> reject(DeepLink::Rejection why, DeepLink::Rejection *rejection)
{
    if (rejection)
        *rejection = why;
    return std::nullopt;
}

// The authority exactly as written in `text` ("" when the text has none). QUrl drops an empty
// port ("sign-in:") and does not tell an empty user ("@sign-in") from none, so presence of
// those parts is read from the text itself.
QStringView rawAuthority(QStringView text)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return {};
    QStringView rest = text.sliced(colon + 1);
    if (!rest.startsWith(u"//"))
        return {};
    rest = rest.sliced(2);
    qsizetype end = 0;
    while (end < rest.size() && rest[end] != u'/' && rest[end] != u'?' && rest[end] != u'#')
        ++end;
    return rest.first(end);
}

// "sign-in" with ASCII letters in either case, and nothing else: Unicode case folding would
// match "\u017f" (long s) to "s" as well.
bool isSignInHost(QStringView host)
{
    constexpr QStringView expected = u"sign-in";
    if (host.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < host.size(); ++i) {
        char16_t c = host[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c += u'a' - u'A';
        if (c != expected[i].unicode())
            return false;
    }
    return true;
}

bool hasUserOrPort(QStringView authority)
{
    if (authority.contains(u'@'))
        return true;
    // The port delimiter is the colon after the host; an IPv6 literal has colons of its own.
    QStringView afterHost = authority;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        afterHost = close < 0 ? QStringView() : authority.sliced(close + 1);
    }
    return afterHost.contains(u':');
}

} // namespace

QUrl DeepLink::url() const
{
    QString text = u"brellow://sign-in"_s;
    if (client)
        text += u"?client="_s + QString::fromLatin1(QUrl::toPercentEncoding(*client));
    return QUrl(text, QUrl::StrictMode);
}

std::optional<DeepLink> DeepLink::parse(const QUrl &url, Rejection *rejection)
{
    return parse(url.toString(QUrl::FullyEncoded), rejection);
}

std::optional<DeepLink> DeepLink::parse(const QString &text, Rejection *rejection)
{
    // 1. Bounded before anything else looks at it.
    if (text.size() > maxLength)
        return reject(Rejection::tooLong, rejection);

    // 2. Strict mode: no spaces, stray percent signs or other damaged parts.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return reject(Rejection::notAURL, rejection);

    // 3. QUrl already lower-cases the scheme.
    const QString scheme = url.scheme().toLower();
    if (scheme != u"brellow" && scheme != u"larkspan")
        return reject(Rejection::scheme, rejection);

    // 4. Nothing beside the host: no user, password, port or fragment, not even empty ones.
    if (!url.userInfo().isEmpty() || url.port() != -1 || url.hasFragment()
        || hasUserOrPort(rawAuthority(text)))
        return reject(Rejection::extraComponents, rejection);

    // 5. The host as written, not QUrl's host: that has been through the international
    // domain-name mapping, which turns "ſign-in" (long s), fullwidth letters or a soft hyphen
    // into "sign-in". Only ASCII letters compare without regard to case. After step 4 the
    // authority is the host alone.
    if (!isSignInHost(rawAuthority(text)))
        return reject(Rejection::host, rejection);

    // 6.
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.isEmpty() && path != u"/")
        return reject(Rejection::path, rejection);

    // 7. Items are split by hand: QUrlQuery would drop empty items ("client=gridwell&") that
    // must count as items with an empty name. An empty query ("sign-in?") has no items. Both a
    // wrong name and a second item reject, so more than one item rejects whatever the names.
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.isEmpty())
        return DeepLink{};
    const auto items = QStringView(query).split(u'&');
    if (items.size() != 1)
        return reject(Rejection::query, rejection);
    const QStringView item = items.first();
    const qsizetype equals = item.indexOf(u'=');
    const QString name = QUrl::fromPercentEncoding((equals < 0 ? item : item.first(equals)).toUtf8());
    if (name != u"client")
        return reject(Rejection::query, rejection);
    // No "=" means no value; like an empty value, it names no partner.
    const QString value = equals < 0 ? QString() : QUrl::fromPercentEncoding(item.sliced(equals + 1).toUtf8());
    if (value.isEmpty())
        return DeepLink{};
    if (!clients.contains(value))
        return reject(Rejection::query, rejection);
    return DeepLink{value};
}
