#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

// What the desktop bus hands to the application: activation, opened URLs and named actions.
class ApplicationActions
{
public:
    virtual ~ApplicationActions() = default;

    virtual void activate() = 0;
    // The URLs as texts, exactly as received: links are judged on their own text, never on a
    // QUrl that has already repaired or mapped parts of it.
    virtual void openURLs(const QStringList &texts) = 0;
    // Runs the action; gives an empty text when it ran, else the reason it was refused.
    virtual QString activateAction(const QString &name, const QVariantList &parameters) = 0;
};
