#pragma once

#include "SimResponse.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

class QHttpServerRequest;

// What this Panel demands of the form of an API request before it looks at its meaning. Each
// check gives the refusal a Panel answers (a problem body), or nothing when the request passes.
// They are stricter than HTTP itself requires in two places, so that tests see a client that
// leaves a header out: "Accept" must be present, and a JSON body must say so in "Content-Type".
namespace RequestChecks {

// The most a request body may hold.
constexpr qsizetype maxBodyBytes = 16 * 1024;

// "Accept" present and admitting application/json (a range of it, with a q-value above 0).
std::optional<SimResponse> refuseAccept(const QHttpServerRequest &request);

// A JSON POST: "Content-Type" application/json (the only parameter allowed is
// charset=utf-8), a body of at most maxBodyBytes of valid UTF-8 holding one JSON object, which
// is written to `body`. With `needsAccept`, refuseAccept() first.
std::optional<SimResponse> refuseJsonPost(const QHttpServerRequest &request, bool needsAccept, QJsonObject &body);

// A request authorised as "Authorization: Bearer {token}" (RFC 6750: one space, a token of
// the b64token characters), without a body unless `withBody`. The token is written to `token`.
std::optional<SimResponse> refuseBearer(const QHttpServerRequest &request, QString &token, bool withBody = false);

// A DeviceInfo body: the types of every member and their bounds (a name of 1 to 63 characters
// counted as the user sees them, an os family, an app version, an os version major.minor with
// .patch only when it is 1 or more, a loopback offer of a port and a lower-case hex SHA-256).
// Optional members are left out when absent, never null. An older Panel also refuses members
// it does not know, with a detail containing "unknown field".
std::optional<QString> deviceInfoProblem(const QJsonObject &device, bool olderPanel);

// A token request body: {"device_code": a string of 1 to 256 characters}.
std::optional<QString> tokenRequestProblem(const QJsonObject &body);

} // namespace RequestChecks
