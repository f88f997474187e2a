#pragma once

#include "panel/PanelHooks.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class AppModel;
class Updater;

// The panel's commands at its foot: "Open Console", the update command, "Settings…" and
// "Quit", with their keys.
class PanelCommandsSection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The panel's sections are made by its view model.")

    Q_PROPERTY(bool consoleShown READ consoleShown NOTIFY changed)
    Q_PROPERTY(QString consoleHelp READ consoleHelp NOTIFY changed)
    Q_PROPERTY(QString updateTitle READ updateTitle NOTIFY changed)
    Q_PROPERTY(bool updateEmphasis READ updateEmphasis NOTIFY changed)
    Q_PROPERTY(bool updateEnabled READ updateEnabled NOTIFY changed)
    Q_PROPERTY(QString settingsHint READ settingsHint CONSTANT)
    Q_PROPERTY(QString quitHint READ quitHint CONSTANT)

public:
    PanelCommandsSection(AppModel &model, Updater *updater /* may be null */, PanelHooks hooks, QObject *parent = nullptr);

    bool consoleShown() const;
    QString consoleHelp() const;
    QString updateTitle() const;
    bool updateEmphasis() const;
    bool updateEnabled() const;
    QString settingsHint() const;
    QString quitHint() const;

    // Screenshot runs draw "Check for Updates…" enabled whatever the updater says.
    void setCheckAlwaysEnabled(bool on);

    // Follows a change of the model or the updater.
    void refresh() { emit changed(); }

    Q_INVOKABLE void openConsole();
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void quit();

signals:
    void changed();

private:
    AppModel &m_model;
    Updater *m_updater;
    PanelHooks m_hooks;
    bool m_checkAlwaysEnabled = false;
};
