#pragma once

// The real model over parts that touch nothing outside the process (keyring and settings in
// memory, no network, an engine link that is never used), showing published values the test
// gives it, as the screenshot run does.

#include "defaults/Defaults.h"
#include "model/AppModel.h"
#include "secrets/MemoryItems.h"
#include "snapshot/OfflineTransport.h"
#include "tunnel/ExtensionState.h"
#include "tunnel/TunnelController.h"

#include <memory>
#include <optional>

inline std::unique_ptr<AppModel> sampleModel(const AppModel::Sample &sample, const std::optional<ExtensionState> &extension = {})
{
    AppModel::Environment environment;
    environment.items = std::make_shared<MemoryItems>();
    environment.defaults = std::make_shared<Defaults>(Defaults::inMemory());
    environment.transport = std::make_shared<OfflineTransport>();
    environment.tunnel = std::make_unique<TunnelController>();
    environment.openURL = [](const QUrl &) { return false; };
    environment.hostName = QStringLiteral("ada-thinkpad");
    auto model = std::make_unique<AppModel>(std::move(environment));
    model->showSample(sample);
    if (extension)
        model->tunnel().previewExtensionState(*extension);
    return model;
}
