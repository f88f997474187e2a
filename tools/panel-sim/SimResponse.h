#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <functional>

// One answer of the simulator, before it is written (possibly later, or never).
struct SimResponse
{
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    // Further headers, such as "Location" or "WWW-Authenticate".
    QList<QPair<QByteArray, QByteArray>> headers;
    // Called once the answer has been handed to the connection (not when it is dropped).
    std::function<void()> sent;

    static SimResponse json(int status, const QJsonObject &object)
    {
        return {status, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact), {}, {}};
    }
    // A Panel problem body: {code, title, detail}.
    static SimResponse problem(int status, const QString &code, const QString &title, const QString &detail)
    {
        return json(status, {{"code", code}, {"title", title}, {"detail", detail}});
    }
    static SimResponse html(const QByteArray &page) { return {200, "text/html; charset=utf-8", page, {}, {}}; }
    static SimResponse empty(int status) { return {status, {}, {}, {}, {}}; }
};
