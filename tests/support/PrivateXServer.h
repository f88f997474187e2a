#pragma once

#include <QProcess>
#include <QString>

// An Xvfb server of the test's own on a free display number, ended with the test (also when a
// sanitizer stops it). Tests under X11 start it before their QGuiApplication and point DISPLAY at
// it.
class PrivateXServer
{
public:
    PrivateXServer() = default;
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;

    // Starts the server with one screen of `size` ("1280x800x24"); false (with a line on standard
    // error) when none could be started within a few seconds.
    bool start(const QString &size = QStringLiteral("1280x800x24"));
    void stop();

    // ":N", once started.
    QString display() const { return m_display; }

    // Sets DISPLAY and the Qt platform for an X11 test that draws in software, and, when the
    // sanitizer's strict string checks are on, re-runs this process without them: Qt's xcb
    // platform reads the keymap through libxkbcommon-x11, which strndup()s names the server
    // sends without a terminator (bounded and valid, but the strict checks read on).
    // Call relaxStringChecks() first thing in main().
    static void relaxStringChecks(char *argv[]);
    void exportEnvironment() const;

private:
    QProcess m_server;
    QString m_display;
};
