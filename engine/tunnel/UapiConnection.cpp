/*
 * Talks to a WireGuard device over its UAPI Unix socket, with a new connection for each request.
 * set() and get() frame their text and pass it to exchange(), which returns a complete answer or
 * nothing; they then check its errno line.
 */
#include "UapiConnection.h"

#include <QFile>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Limits each wait for more data, not the whole exchange.
constexpr int timeoutMs = 2000;
constexpr qsizetype maxAnswer = 4 * 1024 * 1024;

int connectTo(const QString &interfaceName)
{
    const QByteArray path = QFile::encodeName(UapiConnection::socketPath(interfaceName));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that fills sun_path would leave no room for the terminating zero, which comes from
    // the zeroed structure.
    if (size_t(path.size()) >= sizeof(address.sun_path))
        return -1;
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes the request and reads until the answer's empty line; nothing on failure or time-out.
std::optional<QByteArray> exchange(const QString &interfaceName, const QByteArray &request)
{
    const int fd = connectTo(interfaceName);
    if (fd < 0)
        return std::nullopt;
    qsizetype written = 0;
    while (written < request.size()) {
        // send() may take only part of the request, hence the loop. MSG_NOSIGNAL turns a closed
        // peer into an error instead of SIGPIPE.
        const ssize_t n = ::send(fd, request.constData() + written, size_t(request.size() - written), MSG_NOSIGNAL);
        if (n <= 0) {
            ::close(fd);
            return std::nullopt;
        }
        written += n;
    }
    QByteArray answer;
    while (!answer.endsWith("\n\n") && answer.size() < maxAnswer) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, timeoutMs) <= 0)
            break;
        char buffer[8192];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        answer.append(buffer, n);
    }
    ::close(fd);
    // Time-out, early close and the size limit all end up here; an answer without its closing
    // empty line is dropped, never returned in part.
    if (!answer.endsWith("\n\n"))
        return std::nullopt;
    return answer;
}

} // namespace

QString UapiConnection::socketPath(const QString &interfaceName)
{
    return QStringLiteral("/var/run/wireguard/%1.sock").arg(interfaceName);
}

// Only connects and sends nothing: a socket file left without a listener refuses the connection,
// so this tells more than the file's existence.
bool UapiConnection::answers(const QString &interfaceName)
{
    const int fd = connectTo(interfaceName);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::optional<QString> UapiConnection::set(const QString &interfaceName, const QByteArray &lines)
{
    // `lines` must end with a newline, so that the one added here forms the empty line that ends
    // the request.
    const auto answer = exchange(interfaceName, "set=1\n" + lines + "\n");
    if (!answer)
        return QStringLiteral("WireGuard's device %1 did not answer").arg(interfaceName);
    if (!answer->startsWith("errno=0\n"))
        return QStringLiteral("WireGuard's device %1 refused the configuration (%2)")
            .arg(interfaceName, QString::fromLatin1(answer->trimmed().left(40)));
    return std::nullopt;
}

std::optional<QByteArray> UapiConnection::get(const QString &interfaceName)
{
    const auto answer = exchange(interfaceName, "get=1\n\n");
    if (!answer || !answer->endsWith("errno=0\n\n"))
        return std::nullopt;
    // sizeof counts the literal's terminating zero, so 10 - 1 = 9 characters are cut and only the
    // device's own lines remain.
    return answer->chopped(int(sizeof("errno=0\n\n") - 1));
}
