#pragma once

#include <QString>

// Whose tunnel the engine runs: the engine profile (empty for the default state) and the device
// id of the credentials it runs with. The engine names them while its tunnel is up; a start the
// engine accepted names them from its options until the engine says more.
struct TunnelRunner
{
    QString profile;
    QString device;

    bool operator==(const TunnelRunner &) const = default;
};
