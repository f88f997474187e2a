#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Records every log line of the current test as "category|type|text" (and passes it on), for
// as long as the object lives.
struct LogCapture
{
    static inline QStringList lines;
    static inline QtMessageHandler previous = nullptr;

    LogCapture()
    {
        lines.clear();
        previous = qInstallMessageHandler(handle);
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        lines.append(QStringLiteral("%1|%2|%3").arg(QString::fromUtf8(context.category)).arg(int(type)).arg(text));
        if (previous)
            previous(type, context, text);
    }
};
