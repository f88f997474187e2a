#pragma once

#include "panel/PanelHooks.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class AppModel;

// The panel's connect row (the state's word and sentence, the spinner and the switch) and the
// notices under it (the model's error, the engine's approval or failure).
class PanelConnectionSection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The panel's sections are made by its view model.")

    Q_PROPERTY(bool networkShown READ networkShown NOTIFY changed)
    Q_PROPERTY(QString stateWord READ stateWord NOTIFY changed)
    Q_PROPERTY(QString stateExplanation READ stateExplanation NOTIFY changed)
    Q_PROPERTY(bool stateSpinning READ stateSpinning NOTIFY changed)
    Q_PROPERTY(bool switchOn READ switchOn NOTIFY changed)
    Q_PROPERTY(bool switchEnabled READ switchEnabled NOTIFY changed)
    Q_PROPERTY(QString switchAccessibleName READ switchAccessibleName NOTIFY changed)

    // Notices; an empty text is no notice.
    Q_PROPERTY(QString errorNotice READ errorNotice NOTIFY changed)
    Q_PROPERTY(QString extensionNotice READ extensionNotice NOTIFY changed)
    Q_PROPERTY(QString extensionSymbol READ extensionSymbol NOTIFY changed)
    Q_PROPERTY(QString extensionColor READ extensionColor NOTIFY changed)
    Q_PROPERTY(QString extensionButton READ extensionButton NOTIFY changed)

public:
    PanelConnectionSection(AppModel &model, PanelHooks hooks, QObject *parent = nullptr);

    // The row and its notices show whenever there is an Account.
    bool networkShown() const;
    QString stateWord() const;
    QString stateExplanation() const;
    bool stateSpinning() const;
    bool switchOn() const;
    bool switchEnabled() const;
    QString switchAccessibleName() const;

    QString errorNotice() const;
    QString extensionNotice() const;
    QString extensionSymbol() const;
    QString extensionColor() const;
    QString extensionButton() const;

    // Follows a change of the model.
    void refresh() { emit changed(); }

    Q_INVOKABLE void setConnected(bool on);
    // Asks for the engine's privilege, only while the engine needs it.
    Q_INVOKABLE void grantEnginePrivilege();

signals:
    void changed();

private:
    AppModel &m_model;
    PanelHooks m_hooks;
};
