#pragma once

#include "panel/NetworkRows.h"
#include "panel/PanelHooks.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <utility>

class AppModel;

// The panel's row of this computer and the lists of Devices and Services (or the skeleton while
// they come). Besides the model it keeps one piece of view state: which row shows "Copied".
class PanelListsSection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The panel's sections are made by its view model.")

    Q_PROPERTY(bool thisRowShown READ thisRowShown NOTIFY changed)
    Q_PROPERTY(QString thisTitle READ thisTitle CONSTANT)
    Q_PROPERTY(QString thisTitleColor READ thisTitleColor NOTIFY changed)
    Q_PROPERTY(QString thisName READ thisName NOTIFY changed)
    Q_PROPERTY(QString thisAddress READ thisAddress NOTIFY changed)
    Q_PROPERTY(QString thisHelp READ thisHelp CONSTANT)
    Q_PROPERTY(QString thisAccessibleName READ thisAccessibleName NOTIFY changed)
    Q_PROPERTY(bool thisCopied READ thisCopied NOTIFY copiedChanged)

    Q_PROPERTY(bool listsShown READ listsShown NOTIFY changed)
    Q_PROPERTY(bool skeletonShown READ skeletonShown NOTIFY changed)
    Q_PROPERTY(bool listsScroll READ listsScroll NOTIFY changed)
    Q_PROPERTY(NetworkRows *rows READ rows CONSTANT)

    Q_PROPERTY(QString copied READ copiedKey NOTIFY copiedChanged)

public:
    // How long a row shows "Copied" after a copy.
    static constexpr int copiedMilliseconds = 1200;

    PanelListsSection(AppModel &model, PanelHooks hooks, QObject *parent = nullptr);

    bool thisRowShown() const;
    QString thisTitle() const;
    QString thisTitleColor() const;
    QString thisName() const;
    QString thisAddress() const;
    QString thisHelp() const;
    QString thisAccessibleName() const;
    bool thisCopied() const;

    bool listsShown() const;
    bool skeletonShown() const;
    bool listsScroll() const;
    // The rows of the Devices and Services: those of the engine's document while the lists are
    // shown, none otherwise.
    NetworkRows *rows() { return &m_rows; }

    QString copiedKey() const { return m_copied.value_or(QString()); }
    const std::optional<QString> &copied() const { return m_copied; }

    // Follows a change of the model; `documentChanged` when the engine's document is new.
    void refresh(bool documentChanged);

    Q_INVOKABLE void copyThisAddress();
    Q_INVOKABLE void copyDevice(const QString &address);
    Q_INVOKABLE void activateService(const QString &name, const QString &address, const QString &openUrl);
    // Puts `text` on the clipboard and shows "Copied" on the row of `key` for 1.2 s.
    Q_INVOKABLE void copy(const QString &text, const QString &key);
    // "Show All" under a cut list: the Network's console.
    Q_INVOKABLE void openConsole();

signals:
    void changed();
    void copiedChanged();

private:
    void refreshRows(bool documentChanged);
    void setCopied(std::optional<QString> key);

    AppModel &m_model;
    PanelHooks m_hooks;
    std::optional<QString> m_copied;
    QTimer m_copiedTimer;
    NetworkRows m_rows;
    // What the rows were last made from besides the document: shown, and with a console.
    std::optional<std::pair<bool, bool>> m_rowsShape;
    // The model's document version the rows show; none when they show no lists.
    std::optional<quint64> m_rowsVersion;
};
