/*
 * Shapes the properties of the state interface into a JSON object or into lines for a person. The
 * text is built from the JSON object and not from the properties, so both show the same values,
 * and a key renamed in json must be renamed in text too. A missing property raises no error: it
 * reads as an empty string, false or an empty list.
 */
#include "StatusReport.h"

#include <QJsonArray>

namespace {

QString string(const QVariantMap &state, const char *key)
{
    return state.value(QString::fromLatin1(key)).toString();
}

// Copies only the named fields of each item, so anything else the instance sends along stays out
// of the report. A named field that an item lacks is still written, as null.
QJsonArray list(const QVariantMap &state, const char *key, const QStringList &fields)
{
    QJsonArray array;
    for (const QVariant &item : state.value(QString::fromLatin1(key)).toList()) {
        const QVariantMap map = item.toMap();
        QJsonObject object;
        for (const QString &field : fields)
            object.insert(field, QJsonValue::fromVariant(map.value(field)));
        array.append(object);
    }
    return array;
}

QJsonArray networks(const QVariantMap &state)
{
    // A Network is marked active when its id equals ActiveID; if none matches, none is marked.
    const QString active = string(state, "ActiveID");
    QJsonArray array;
    int number = 0;
    for (const QVariant &item : state.value(QStringLiteral("Accounts")).toList()) {
        const QVariantMap account = item.toMap();
        const QString id = account.value(QStringLiteral("id")).toString();
        // The counter is raised before use, so the first account gets 1, the way switch and
        // sign-out count.
        array.append(QJsonObject{{"number", ++number},
                                 {"id", id},
                                 {"title", account.value(QStringLiteral("title")).toString()},
                                 {"subtitle", account.value(QStringLiteral("subtitle")).toString()},
                                 {"active", id == active}});
    }
    return array;
}

} // namespace

QJsonObject StatusReport::json(const QVariantMap &state)
{
    // QJsonObject keeps its keys sorted, so the order written here does not show in the output.
    // The flat sign-in properties are gathered in one nested object, which text reads back as
    // `signIn`.
    return QJsonObject{
        {"state", string(state, "StateWord")},
        {"explanation", string(state, "StateExplanation")},
        {"address", string(state, "Address")},
        {"networks", networks(state)},
        {"connected", state.value(QStringLiteral("Connected")).toBool()},
        {"connecting", state.value(QStringLiteral("Connecting")).toBool()},
        {"switching", string(state, "Switching")},
        {"busy", state.value(QStringLiteral("Busy")).toBool()},
        {"icon", string(state, "IconState")},
        {"engine", string(state, "ExtensionState")},
        {"error", string(state, "Error")},
        {"notice", string(state, "Notice")},
        {"signIn",
         QJsonObject{{"state", string(state, "SignIn")},
                     {"client", string(state, "SignInClient")},
                     {"code", string(state, "UserCode")},
                     {"host", string(state, "SignInHost")},
                     {"message", string(state, "SignInMessage")}}},
        {"devices", list(state, "Devices", {QStringLiteral("name"), QStringLiteral("address"), QStringLiteral("online"),
                                            QStringLiteral("connection")})},
        {"services", list(state, "Services", {QStringLiteral("name"), QStringLiteral("address"), QStringLiteral("url"),
                                              QStringLiteral("offline")})},
    };
}

QString StatusReport::text(const QVariantMap &state)
{
    const QJsonObject report = json(state);
    QString out;
    // Each call ends its line, which gives the text its final newline. The Networks part below
    // writes at least one line in either branch, so the result is never empty.
    const auto line = [&out](const QString &text) { out += text + QLatin1Char('\n'); };

    const QJsonObject signIn = report.value(u"signIn").toObject();
    const QString signInState = signIn.value(u"state").toString();
    // An empty state and "idle" print nothing. A state without a sentence of its own is shown by
    // its word, so a new one still appears.
    if (signInState == u"showingCode")
        line(QStringLiteral("Signing in: confirm the code %1 at %2.")
                 .arg(signIn.value(u"code").toString(), signIn.value(u"host").toString()));
    else if (signInState == u"failed")
        line(QStringLiteral("Sign-in failed: %1").arg(signIn.value(u"message").toString()));
    else if (!signInState.isEmpty() && signInState != u"idle")
        line(QStringLiteral("Signing in (%1).").arg(signInState));

    const QJsonArray networkList = report.value(u"networks").toArray();
    // The state word and explanation are printed only when there is a Network; otherwise the hint
    // takes their place.
    if (networkList.isEmpty()) {
        line(QStringLiteral("No Network. Add one with: brellowctl add-network"));
    } else {
        line(QStringLiteral("%1 %2").arg(report.value(u"state").toString(), report.value(u"explanation").toString()));
        for (const QJsonValue &value : networkList) {
            const QJsonObject network = value.toObject();
            // An active second Network titled Work with the subtitle office prints as "* 2. Work
            // (office)". Title and subtitle are filled in last and together, so a percent sign
            // followed by a digit in either stays as it is.
            line(QStringLiteral("%1 %2. %3 (%4)")
                     .arg(network.value(u"active").toBool() ? QStringLiteral("*") : QStringLiteral(" "))
                     .arg(network.value(u"number").toInt())
                     .arg(network.value(u"title").toString(), network.value(u"subtitle").toString()));
        }
    }
    if (const QString address = report.value(u"address").toString(); !address.isEmpty())
        line(QStringLiteral("This computer: %1").arg(address));
    // Both can be present; the error then comes before the notice.
    for (const char *key : {"error", "notice"}) {
        if (const QString text = report.value(QLatin1String(key)).toString(); !text.isEmpty())
            line(text);
    }

    const QJsonArray devices = report.value(u"devices").toArray();
    if (!devices.isEmpty()) {
        line(QStringLiteral("Devices:"));
        for (const QJsonValue &value : devices) {
            const QJsonObject device = value.toObject();
            const QString connection = device.value(u"connection").toString();
            // Being offline outranks the connection word. An online Device shows that word, for
            // example "direct", or plain "online" when it is empty.
            line(QStringLiteral("  %1  %2  %3")
                     .arg(device.value(u"name").toString(), device.value(u"address").toString(),
                          !device.value(u"online").toBool() ? QStringLiteral("offline")
                                                             : connection.isEmpty() ? QStringLiteral("online") : connection));
        }
    }
    const QJsonArray services = report.value(u"services").toArray();
    if (!services.isEmpty()) {
        line(QStringLiteral("Services:"));
        for (const QJsonValue &value : services) {
            const QJsonObject service = value.toObject();
            QString entry = QStringLiteral("  %1  %2").arg(service.value(u"name").toString(), service.value(u"address").toString());
            // The URL is appended and not passed through arg, so percent escapes in it are left
            // alone.
            if (const QString url = service.value(u"url").toString(); !url.isEmpty())
                entry += QStringLiteral("  ") + url;
            // Services carry an `offline` flag where Devices carry `online`. With the flag
            // missing, a Service gets no mark, while a Device would be listed as offline.
            if (service.value(u"offline").toBool())
                entry += QStringLiteral("  (offline)");
            line(entry);
        }
    }
    return out;
}
