/*
 * Configures a network interface by building rtnetlink messages and sending each over its own
 * short-lived socket. The public functions look up the interface's index by name, fill a message
 * and hand it to request(), which waits for the kernel's verdict. An empty result means success;
 * otherwise it holds a sentence for the user. No state is kept between calls.
 */
#include "Rtnetlink.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <libmnl/libmnl.h>
#include <linux/rtnetlink.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Sends one request with NLM_F_ACK and reads the kernel's acknowledgement.
std::optional<QString> request(nlmsghdr *header, const char *what)
{
    // `what` completes the sentence "cannot ...", so it must be a verb phrase such as "remove the
    // interface".
    mnl_socket *socket = mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC);
    if (!socket)
        return QStringLiteral("cannot open a netlink socket to %1").arg(QLatin1String(what));
    if (mnl_socket_bind(socket, 0, MNL_SOCKET_AUTOPID) < 0) {
        mnl_socket_close(socket);
        return QStringLiteral("cannot bind a netlink socket to %1").arg(QLatin1String(what));
    }
    const unsigned portID = mnl_socket_get_portid(socket);
    // Adds to the flags instead of setting them, so that the caller's NLM_F_CREATE and
    // NLM_F_REPLACE survive.
    header->nlmsg_flags |= NLM_F_REQUEST | NLM_F_ACK;
    header->nlmsg_seq = unsigned(time(nullptr));
    std::optional<QString> problem;
    if (mnl_socket_sendto(socket, header, header->nlmsg_len) < 0) {
        problem = QStringLiteral("cannot %1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
    } else {
        std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
        int result = MNL_CB_OK;
        // mnl_cb_run() gives MNL_CB_STOP once the acknowledgement arrives and -1 with errno set
        // when the kernel reports an error. It also checks the sequence number and port, so a
        // reply to something else is not taken for this one.
        while (result > MNL_CB_STOP) {
            const ssize_t received = mnl_socket_recvfrom(socket, buffer.data(), buffer.size());
            if (received <= 0) {
                result = -1;
                break;
            }
            result = mnl_cb_run(buffer.data(), size_t(received), header->nlmsg_seq, portID, nullptr, nullptr);
        }
        // The error text is taken before the socket is closed, because closing may change errno.
        if (result < 0)
            problem = QStringLiteral("cannot %1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
    }
    mnl_socket_close(socket);
    return problem;
}

// Gives 0 when there is no such interface. The index is looked up for each call, as an interface
// recreated under the same name can get another one.
unsigned indexOf(const QString &interfaceName)
{
    return if_nametoindex(interfaceName.toLocal8Bit().constData());
}

} // namespace

namespace Rtnetlink {

bool linkExists(const QString &interfaceName)
{
    return indexOf(interfaceName) != 0;
}

std::optional<QString> setUp(const QString &interfaceName)
{
    const unsigned index = indexOf(interfaceName);
    if (index == 0)
        return QStringLiteral("the interface %1 does not exist").arg(interfaceName);
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr *header = mnl_nlmsg_put_header(buffer.data());
    header->nlmsg_type = RTM_NEWLINK;
    auto *link = static_cast<ifinfomsg *>(mnl_nlmsg_put_extra_header(header, sizeof(ifinfomsg)));
    link->ifi_family = AF_UNSPEC;
    link->ifi_index = int(index);
    // ifi_change is the mask of flags to alter: with only IFF_UP in it, the interface's other
    // flags stay as they are.
    link->ifi_flags = IFF_UP;
    link->ifi_change = IFF_UP;
    return request(header, "bring the interface up");
}

std::optional<QString> addAddress(const QString &interfaceName, const QHostAddress &address, int prefixLength)
{
    const unsigned index = indexOf(interfaceName);
    if (index == 0)
        return QStringLiteral("the interface %1 does not exist").arg(interfaceName);
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return QStringLiteral("only IPv4 Network addresses are supported");
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr *header = mnl_nlmsg_put_header(buffer.data());
    header->nlmsg_type = RTM_NEWADDR;
    // Create and replace together make a repeated call succeed instead of failing with "file
    // exists".
    header->nlmsg_flags = NLM_F_CREATE | NLM_F_REPLACE;
    auto *message = static_cast<ifaddrmsg *>(mnl_nlmsg_put_extra_header(header, sizeof(ifaddrmsg)));
    message->ifa_family = AF_INET;
    message->ifa_prefixlen = quint8(prefixLength);
    message->ifa_scope = RT_SCOPE_UNIVERSE;
    message->ifa_index = index;
    const quint32 raw = htonl(address.toIPv4Address());
    // Attributes are appended at the message's current end, so the fixed header has to be in place
    // first. Equal local and address values mean an address without a separate point-to-point
    // peer.
    mnl_attr_put_u32(header, IFA_LOCAL, raw);
    mnl_attr_put_u32(header, IFA_ADDRESS, raw);
    return request(header, "add the interface's address");
}

std::optional<QString> addRoute(const QString &interfaceName, const QHostAddress &network, int prefixLength)
{
    const unsigned index = indexOf(interfaceName);
    if (index == 0)
        return QStringLiteral("the interface %1 does not exist").arg(interfaceName);
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr *header = mnl_nlmsg_put_header(buffer.data());
    header->nlmsg_type = RTM_NEWROUTE;
    header->nlmsg_flags = NLM_F_CREATE | NLM_F_REPLACE;
    auto *route = static_cast<rtmsg *>(mnl_nlmsg_put_extra_header(header, sizeof(rtmsg)));
    route->rtm_family = AF_INET;
    route->rtm_dst_len = quint8(prefixLength);
    route->rtm_table = RT_TABLE_MAIN;
    route->rtm_protocol = RTPROT_STATIC;
    // Link scope without a gateway attribute says that the destinations are reached directly
    // through the interface.
    route->rtm_scope = RT_SCOPE_LINK;
    route->rtm_type = RTN_UNICAST;
    mnl_attr_put_u32(header, RTA_DST, htonl(network.toIPv4Address()));
    mnl_attr_put_u32(header, RTA_OIF, index);
    return request(header, "add the route to the Network");
}

// Counts a missing interface as success, so cleanup can be repeated.
std::optional<QString> deleteLink(const QString &interfaceName)
{
    const unsigned index = indexOf(interfaceName);
    if (index == 0)
        return std::nullopt; // gone already
    std::vector<char> buffer(MNL_SOCKET_BUFFER_SIZE);
    nlmsghdr *header = mnl_nlmsg_put_header(buffer.data());
    header->nlmsg_type = RTM_DELLINK;
    auto *link = static_cast<ifinfomsg *>(mnl_nlmsg_put_extra_header(header, sizeof(ifinfomsg)));
    link->ifi_family = AF_UNSPEC;
    link->ifi_index = int(index);
    return request(header, "remove the interface");
}

} // namespace Rtnetlink
