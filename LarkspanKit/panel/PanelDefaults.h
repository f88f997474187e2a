#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// The default Panel and the trusted-Panel rule: which Panel URLs may ever receive a device
// token. Two environment variables serve development and self-hosted Panels:
// BRELLOW_PANEL_URL replaces `url()`, and BRELLOW_EXTRA_PANELS (comma-separated URLs) is
// `extraPanels()`, the list callers pass as `extra`. Unset, both change nothing.
class PanelDefaults
{
public:
    PanelDefaults() = delete;

    // The Panel where sign-ins start: BRELLOW_PANEL_URL when it holds a usable http(s) base
    // URL, else the build's Panel.
    static QUrl url();
    // The build's Panel, whatever the environment says.
    static QUrl builtInURL();
    // The three hosts whose https origins are always trusted (the first is `builtInURL`'s).
    static QStringList hosts();
    // The Panels that BRELLOW_EXTRA_PANELS names (trimmed, empty entries dropped).
    static QStringList extraPanels();

    // The normalised origin ("scheme://host[:port]") of a Panel base URL, or nothing when the
    // text is not an http(s) URL with a host and nothing after it but an optional "/".
    static std::optional<QString> origin(const QString &panelURL);
    // Whether `panelURL` may receive a device token: its origin is that of an `extra` entry or
    // "https://" with one of `hosts`.
    static bool allows(const QString &panelURL, const QStringList &extra);

    // The parsing behind url() and extraPanels(), for the given variable values.
    static std::optional<QUrl> panelURLFrom(const QString &value);
    static QStringList panelListFrom(const QString &value);
};
