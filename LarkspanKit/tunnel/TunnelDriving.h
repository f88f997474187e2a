#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>

// Start options handed to the tunnel engine: text keys, text values.
using StartOptions = QMap<QString, QString>;

// What the library needs of the tunnel: whether it is down, stopping it within a bound, and
// starting it with options. TunnelController implements it; the account switch drives it.
class TunnelDriving
{
public:
    virtual ~TunnelDriving() = default;

    virtual bool isStopped() const = 0;
    // Asks the tunnel to stop and waits at most `timeout` seconds; never fails. Callers read
    // isStopped() afterwards.
    virtual QCoro::Task<void> stop(double timeout) = 0;
    // Starts the tunnel with `options`; fails with the engine's or activation's error.
    virtual QCoro::Task<void> start(StartOptions options) = 0;
};
