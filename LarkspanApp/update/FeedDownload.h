#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// One read of the update feed. It refuses addresses (and redirects) that are neither https nor
// plain http on this computer, stops reading past UpdateFeed::maxBytes, and ends with exactly one
// of its two signals, from the event loop. Deleting it aborts the request without a signal.
class FeedDownload : public QObject
{
    Q_OBJECT

public:
    // Whether a feed may be read from `url`: https anywhere, plain http only on a loopback host.
    static bool isAllowedSource(const QUrl &url);
    // The feed address in `text`; UpdateFeedError when it is empty, malformed or not allowed.
    static QUrl feedURL(const QString &text);

    // Starts reading `url`, which must be allowed.
    FeedDownload(QNetworkAccessManager *network, const QUrl &url, QObject *parent = nullptr);
    ~FeedDownload() override;

signals:
    void finished(const QByteArray &body);
    // `sentence` is the user's explanation of what went wrong.
    void failed(const QString &sentence);

private:
    void onReadyRead();
    void take(QNetworkReply *reply);
    void onRedirected(const QUrl &url);
    void onFinished();

    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    QString m_refusal; // set when we aborted the reply ourselves, with the reason
};
