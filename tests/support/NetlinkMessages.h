/*
 * Builds rtnetlink messages as raw bytes. linkMessage and addressMessage fill the kernel's fixed
 * struct, linkMessage adds the name as an attribute, and netlinkMessage puts the header in front.
 */
#pragma once

// rtnetlink messages as the kernel sends them, for tests that replay configuration changes.

#include <QByteArray>
#include <QString>

#include <sys/socket.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>

namespace oxt::test {

// The length covers header and payload but not the final padding: 5 bytes of payload give 16 + 5 =
// 21, and the message is padded to 24.
inline QByteArray netlinkMessage(quint16 type, const QByteArray& payload) {
    nlmsghdr header{};
    header.nlmsg_len = NLMSG_LENGTH(payload.size());
    header.nlmsg_type = type;
    QByteArray message(reinterpret_cast<const char*>(&header), sizeof header);
    message += payload;
    message.append(NLMSG_ALIGN(message.size()) - message.size(), '\0');
    return message;
}

// RTM_NEWLINK or RTM_DELLINK of the interface `name` with its index and IFF_* flags.
inline QByteArray linkMessage(quint16 type, int index, unsigned flags, const QString& name) {
    ifinfomsg info{};
    info.ifi_family = AF_UNSPEC;
    info.ifi_index = index;
    info.ifi_flags = flags;
    QByteArray payload(reinterpret_cast<const char*>(&info), sizeof info);
    payload.append(NLMSG_ALIGN(payload.size()) - payload.size(), '\0');
    // The terminating zero is part of the attribute: "eth0" takes 5 bytes, so rta_len is 4 + 5 = 9
    // and the padding after it brings that to 12.
    const QByteArray text = name.toUtf8() + '\0';
    rtattr attribute{};
    attribute.rta_len = RTA_LENGTH(text.size());
    attribute.rta_type = IFLA_IFNAME;
    payload.append(reinterpret_cast<const char*>(&attribute), sizeof attribute);
    payload += text;
    payload.append(RTA_ALIGN(payload.size()) - payload.size(), '\0');
    return netlinkMessage(type, payload);
}

// Carries no attributes, so a reader learns the family and interface index but no address.
inline QByteArray addressMessage(quint16 type, int index) {
    ifaddrmsg info{};
    info.ifa_family = AF_INET;
    info.ifa_index = unsigned(index);
    return netlinkMessage(type, QByteArray(reinterpret_cast<const char*>(&info), sizeof info));
}

} // namespace oxt::test
