#pragma once

#include <QJsonArray>
#include <QJsonObject>

// A small Network (a Member, Devices and Services) in the shape of the engine's status
// document, for the engine simulator to report. Devices signed in through this Panel are
// listed under "enrolled".
class SampleNetwork
{
public:
    static QJsonObject document(const QJsonArray &enrolled);
};
