#pragma once

#include "desktop/ApplicationActions.h"

#include <functional>

class AppModel;

// The panel's commands under their desktop action names, run on the model. Each takes its
// parameters from the bus as given and refuses anything it cannot use with a clear reason.
class ModelActions : public ApplicationActions
{
public:
    struct Hooks
    {
        std::function<void()> activate;         // bring the panel up
        std::function<void()> showSettings;     // the settings window
        std::function<void()> checkForUpdates;  // a user-started update check
        std::function<void()> quit;
    };

    ModelActions(AppModel &model, Hooks hooks);

    static QStringList actionNames();

    void activate() override;
    void openURLs(const QStringList &texts) override;
    QString activateAction(const QString &name, const QVariantList &parameters) override;

private:
    // The Account at a 1-based position of the list, or a refusal.
    std::optional<QString> accountAt(const QVariantList &parameters, QString *refusal) const;

    AppModel &m_model;
    Hooks m_hooks;
};
