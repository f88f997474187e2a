#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

// What `brellowctl status` prints, made from the properties of Brellow's state interface (as
// GetAll gives them): the panel's state word and explanation, the Networks, this computer's
// address, the Devices and Services in the panel's order, the sign-in and any notice. The state
// interface carries no token, key, device code or nonce, and the report adds none.
namespace StatusReport {

QJsonObject json(const QVariantMap &state);
// The same for a person, a few lines of text ending with a newline.
QString text(const QVariantMap &state);

} // namespace StatusReport
