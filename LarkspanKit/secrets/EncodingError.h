#pragma once

#include "async/Errors.h"

// A record that cannot be written faithfully as JSON (a date out of range, text that is not
// valid Unicode), so that nothing is stored in a damaged form.
class EncodingError : public AppError
{
public:
    explicit EncodingError(QString debugDescription);

    QString debugDescription() const { return m_debugDescription; }
    QString description() const override;

private:
    QString m_debugDescription;
};
