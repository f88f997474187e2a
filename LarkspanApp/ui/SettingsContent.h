#pragma once

#include "accounts/Account.h"
#include "engine/EngineStatus.h"

#include <QString>
#include <QUrl>
#include <optional>

// What the settings window shows and where its links lead, as plain functions of the model's
// values, so that every case can be read in a test without a window.
namespace SettingsContent {

// The incoming-connections switch: its value, whether it can be changed and its second line.
bool incomingValue(const std::optional<EngineStatus> &engine);
bool incomingEnabled(bool isConnected);
QString incomingLine(bool isConnected, const std::optional<EngineStatus> &engine);

// The usage switch is offered only when the build (or the environment) names a collector.
bool showsUsage(const QString &analyticsEndpoint);
QString usageLine();

// "Brellow {versionLine}".
QString versionTitle(const QString &versionLine);

// The Panel the Privacy and Terms links lead to: the active Account's when its text is a URL,
// else the default Panel.
QUrl basePanelURL(const std::optional<Account> &activeAccount, const QUrl &defaultPanel);
// `base` with the path component `component` appended ("https://p.example" gives
// "https://p.example/privacy").
QUrl appending(const QUrl &base, const QString &component);
// The contact page: https://{host}/email.
QUrl emailURL(const QString &host);

} // namespace SettingsContent
