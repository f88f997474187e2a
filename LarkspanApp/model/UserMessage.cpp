/*
 * Turns a caught failure into one user-facing sentence: the exception_ptr overload unwraps it and
 * hands it to the other, which tries types in a fixed order and falls back to what().
 */
#include "model/UserMessage.h"

#include "async/Errors.h"
#include "panel/PanelProblem.h"
#include "platform/PlatformTexts.h"

QString userMessage(const std::exception &error)
{
    // A Panel problem words itself: its detail, else its title, else the status sentence.
    if (const auto *problem = dynamic_cast<const PanelProblem *>(&error))
        return problem->description();
    // An error of this type that is not unreachable goes on to the checks below.
    if (const auto *network = dynamic_cast<const NetworkError *>(&error); network && network->isUnreachable())
        return QStringLiteral("Cannot reach Brellow. Check your internet connection and try again.");
    if (const auto *tunnel = dynamic_cast<const TunnelError *>(&error))
        return QString::fromUtf8(PlatformTexts::tunnelDidNotStart) + tunnel->description();
    if (const auto *ours = dynamic_cast<const AppError *>(&error))
        return ours->description();
    return QString::fromUtf8(error.what());
}

QString userMessage(std::exception_ptr error)
{
    try {
        // Rethrowing is the only way to reach the object inside; `error` must not be null.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return userMessage(e);
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}
