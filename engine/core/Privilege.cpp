/*
 * Asks the kernel what this process can do now, by reading its effective capabilities and by
 * opening the TUN device; nothing is cached, so repeated calls notice a change.
 */
#include "Privilege.h"

#include <QFile>

#include <fcntl.h>
#include <linux/capability.h>
#include <unistd.h>

bool Privilege::hasNetworkAdmin()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("CapEff:")) {
            bool ok = false;
            // The value is a hexadecimal mask with one bit per capability. CAP_NET_ADMIN is number
            // 12, so a line ending in 1000 has it set (0x1000 is 1 << 12).
            const quint64 effective = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (effective & (quint64(1) << CAP_NET_ADMIN)) != 0;
        }
    }
    return false;
}

bool Privilege::hasTunDevice()
{
    // Opening the device creates no interface; that would take a further ioctl on the descriptor.
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}
