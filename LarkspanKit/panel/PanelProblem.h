#pragma once

#include "async/Errors.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The error of every unsuccessful Panel answer: its HTTP status and the Panel's code, title
// and detail. The code is never empty: without one from the Panel it is the status's reason
// phrase ("not_found").
class PanelProblem : public AppError
{
public:
    PanelProblem(qint64 status, QString code, QString title = {}, std::optional<QString> detail = std::nullopt);

    // The problem for an answer with `status` and `body`. A body that is not a JSON object of
    // optional string members "code", "title", "detail" counts as empty.
    static PanelProblem from(const QByteArray &body, qint64 status);
    // The standard reason phrase of `status`, lower-cased, spaces as "_" ("service_unavailable");
    // the phrase of its class for codes without one of their own.
    static QString reasonCode(qint64 status);

    // The detail when there is one (even empty), else the title when not empty, else
    // "Brellow answered {status}.".
    QString description() const override;

    bool operator==(const PanelProblem &other) const;

    qint64 status;
    QString code;
    QString title;
    std::optional<QString> detail;
};
