#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

// Brellow's running instance as brellowctl reaches it: its actions (org.freedesktop.Application)
// and its state (app.brellow.Brellow.State), nothing else. Calls never start an instance: a
// command given while none runs fails with a clear sentence.
class AppConnection
{
public:
    explicit AppConnection(QDBusConnection bus);

    // Empty when an instance answers on the bus; otherwise the sentence that says why not.
    QString reachability() const;

    // Every property of the state interface; none, with `errorText` set, when the call failed.
    std::optional<QVariantMap> state(QString *errorText) const;

    // The panel's command `name` with its parameters; empty on success, else the refusal's
    // sentence (or why the call failed).
    QString activateAction(const QString &name, const QVariantList &parameters) const;
    // Hands `url` to the instance as the desktop does with a link.
    QString open(const QString &url) const;

    static QString serviceName();
    static QString objectPath();
    static QString stateInterface();
    QDBusConnection bus() const { return m_bus; }

private:
    QDBusConnection m_bus;
};
