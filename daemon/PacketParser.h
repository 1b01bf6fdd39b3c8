#pragma once

// The header parsing of the packet capture: one handler per link layer finds the IPv4 header
// in a captured frame and tells what it can of the direction; the IPv4 handler turns that into
// a packet record. Everything here reads only the captured bytes, never past them, and
// allocates nothing, so the capture threads call it for every frame.

#include "OXTNamespace.h"

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace OXT_NS {

// One IPv4 packet as a capture hands it to the accounting. Addresses and ports in host order;
// "local" is this machine's end.
struct CapturedPacket {
    quint32 remoteAddress = 0;
    quint32 localAddress = 0;
    quint16 remotePort = 0; // 0 for protocols other than TCP and UDP
    quint16 localPort = 0;
    quint16 bytes = 0; // the packet's total IPv4 length
    bool outgoing = false;
};

// What a capture knows of its interface.
struct InterfaceAddresses {
    quint32 ipAddress = 0; // host order
    std::array<quint8, 6> hardwareAddress{};
    bool hardwareKnown = false;
    bool ipKnown = false;
};

enum class LinkHandler {
    Raw,       // the IPv4 header first (raw IP)
    Null,      // a 4-byte address-family word, then the IPv4 header
    Ethernet,  // with or without one VLAN tag
    TokenRing, // IEEE 802.5 with LLC/SNAP
    PPP,       // PPP in HDLC-like framing
    Cooked,    // Linux cooked capture
};

// The handler of a libpcap link type: 0 null, 12 raw, 1 Ethernet, 6 token ring, 9 PPP, 113
// Linux cooked; nothing for any other.
std::optional<LinkHandler> handlerForLinkType(int linkType);

// The direction a link layer tells: 1 outgoing, 0 incoming, -1 not known.
enum LinkDirection : int { kLinkIncoming = 0, kLinkOutgoing = 1, kLinkUnknown = -1 };

enum class FrameResult {
    Packet,   // `out` holds the packet
    Ignored,  // not IPv4, or no local address to credit (0.0.0.0, 255.255.255.255)
    Unparsed, // cut short, malformed, or a later fragment whose ports are not in it
};

// One frame of `captured` bytes.
FrameResult parseFrame(LinkHandler handler, const InterfaceAddresses& interface, const quint8* frame,
                       size_t captured, CapturedPacket& out);

// The IPv4 packet at `ip` with `captured` bytes of it present. The header must be whole
// (version 4, header length at least 20, total length not below it), and for TCP and UDP the
// four port bytes after it. A later fragment carries no ports and is left unparsed.
FrameResult parseIPv4(const quint8* ip, size_t captured, int linkDirection,
                      const InterfaceAddresses& interface, CapturedPacket& out);

} // namespace OXT_NS
