#pragma once

#include "CoTest.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QUrl>
#include <QCoroTask>
#include <exception>
#include <optional>

// panel-sim, the local Panel, run as a child process on free ports of 127.0.0.1 for one test
// class (its API on one origin, its verification pages on another), with its admin API.
// Endpoint names for counts and faults: "start", "token", "remove", "usage", "network", "page".
// Admin calls block (running the event loop) for at most 10 s and report failure as false or
// nothing.
class PanelSim
{
public:
    // `arguments` go to panel-sim after "--port 0".
    explicit PanelSim(QStringList arguments = {});
    ~PanelSim();
    PanelSim(const PanelSim &) = delete;
    PanelSim &operator=(const PanelSim &) = delete;

    // Starts it and waits for its two "… on" lines. False, with errorString(), otherwise.
    bool start(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    void stop();
    QString errorString() const { return m_error; }

    // "http://127.0.0.1:PORT" of the API, and that with `path` appended.
    QUrl baseURL() const { return m_base; }
    QUrl url(const QString &path) const;
    // "http://127.0.0.1:PORT" of the verification pages (another origin than the API).
    QUrl pageURL() const { return m_pages; }
    // Everything it has printed so far, standard output and standard error.
    QByteArray output() const { return m_output; }

    QJsonArray signIns();
    std::optional<QJsonObject> signIn(const QString &userCode);
    // Requests per endpoint so far (faulted ones included); 0 for one never asked.
    int requestCount(const QString &endpoint);

    // `panelURL`: unset keeps the sim's own URL in the credentials, null leaves it out.
    bool approve(const QString &userCode, const QJsonValue &panelURL = QJsonValue::Undefined);
    bool deny(const QString &userCode);
    bool expire(const QString &userCode);
    bool slowDown(int polls);
    bool forceAnswer(const QString &endpoint, int status, const QByteArray &body = {}, int times = 1);
    bool delay(const QString &endpoint, int milliseconds, int times = 1);
    bool drop(const QString &endpoint, int times = 1);
    // The next requests of `endpoint` answer `status` (3xx) with "Location: {location}", or
    // without "Location" when `location` is empty.
    bool redirect(const QString &endpoint, int status, const QUrl &location, int times = 1);
    bool setOlderPanel(bool older);
    // Interval of new sign-ins in seconds; seconds until they expire (0 or less: no expiry).
    bool configure(std::optional<int> interval, std::optional<int> expiresIn);
    // Whether a pending sign-in polled sooner than its interval answers "slow_down" (on after
    // every start and reset; off only for tests whose clock does not really wait).
    bool setPacing(bool enforced);
    bool reset();

    std::optional<QJsonObject> network();
    QJsonArray usageEvents();

    static QString executablePath();

private:
    std::optional<QJsonObject> call(const QByteArray &method, const QString &path, const QJsonObject &body = {});

    QStringList m_arguments;
    QProcess m_process;
    QUrl m_base;
    QUrl m_pages;
    QByteArray m_stdout;
    QByteArray m_output;
    QString m_error;
    QNetworkAccessManager m_manager;
};

// The same as TestSupport::await (kept for the tests that already call it by this name).
template<typename T>
T awaitRethrowing(QCoro::Task<T> &&task)
{
    return TestSupport::await(std::move(task));
}
