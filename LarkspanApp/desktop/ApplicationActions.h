#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantList>

// What the desktop bus hands to the application: activation, opened URLs and named actions.
class ApplicationActions
{
public:
    virtual ~ApplicationActions() = default;

    virtual void activate() = 0;
    virtual void openURLs(const QList<QUrl> &urls) = 0;
    // Runs the action; gives an empty text when it ran, else the reason it was refused.
    virtual QString activateAction(const QString &name, const QVariantList &parameters) = 0;
};
