#pragma once

#include <QString>
#include <exception>

// The one sentence the user sees for a failure, whatever its type.
QString userMessage(std::exception_ptr error);
QString userMessage(const std::exception &error);
