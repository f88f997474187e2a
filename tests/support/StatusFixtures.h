#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The engine's status documents kept under tests/kit/data/engine-status/.
namespace StatusFixtures {

inline QByteArray read(const QString &name)
{
    QFile file(QStringLiteral(BRELLOW_SOURCE_DIR "/tests/kit/data/engine-status/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// Every field present: four Devices (the last offline) and three Services.
inline QByteArray full()
{
    return read(QStringLiteral("full.json"));
}

} // namespace StatusFixtures
