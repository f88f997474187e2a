// The sign-in link parser, side by side with QUrl's own reading of an accepted link.
#include "FuzzSupport.h"
#include "links/DeepLink.h"

#include <QUrlQuery>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(Fuzz::bytes(data, size));
    DeepLink::Rejection rejection{};
    const auto link = DeepLink::parse(text, &rejection);
    if (!link)
        return 0;

    // Whatever the parser accepts, QUrl reads the same way: a valid sign-in URL with no part
    // beside scheme, host, an empty path and at most the client.
    const QUrl url(text, QUrl::StrictMode);
    FUZZ_CHECK(url.isValid());
    const QString scheme = url.scheme().toLower();
    FUZZ_CHECK(scheme == u"brellow" || scheme == u"larkspan");
    FUZZ_CHECK(url.host() == u"sign-in");
    FUZZ_CHECK(url.port() == -1 && url.userInfo().isEmpty() && !url.hasFragment());
    FUZZ_CHECK(url.path().isEmpty() || url.path() == u"/");
    const QUrlQuery query(url);
    const QString client = query.queryItemValue(QStringLiteral("client"), QUrl::FullyDecoded);
    FUZZ_CHECK(client == link->client.value_or(QString()));
    if (link->client)
        FUZZ_CHECK(DeepLink::clients.contains(*link->client));

    // The plain form reads back as the same link.
    FUZZ_CHECK(DeepLink::parse(link->url()) == link);
    FUZZ_CHECK(DeepLink::parse(link->url().toString()) == link);
    return 0;
}
