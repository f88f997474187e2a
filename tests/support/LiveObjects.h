#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// Every QObject alive in the process, by class, through Qt's object hooks: a count that must not
// grow from one round of work to the next shows objects left behind. One at a time per process.
class LiveObjects
{
public:
    LiveObjects();
    ~LiveObjects();
    LiveObjects(const LiveObjects &) = delete;
    LiveObjects &operator=(const LiveObjects &) = delete;

    // The live objects by class name (objects being built or destroyed count as QObject).
    QMap<QString, int> byClass() const;
    int count() const;

    // "QTimer +3, QNetworkReply +1": the classes whose count grew from `before` to `after`.
    static QString growth(const QMap<QString, int> &before, const QMap<QString, int> &after);
};
