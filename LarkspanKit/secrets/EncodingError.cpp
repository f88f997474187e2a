#include "secrets/EncodingError.h"

EncodingError::EncodingError(QString debugDescription)
    : m_debugDescription(std::move(debugDescription))
{
}

QString EncodingError::description() const
{
    return QStringLiteral("The data couldn\u2019t be written because it isn\u2019t in the correct format.");
}
