/*
 * Decodes one frame at a time into the addresses, ports and byte count of an IPv4 packet.
 * handlerForLinkType picks the link layer when a capture starts, and parseFrame then sends each
 * frame to that layer's function. The link functions check the length, skip their header, judge
 * the direction where the link tells it, and end in parseIPv4, which settles the direction and
 * fills the record. Each length is checked before the bytes it covers are read, which also keeps
 * the unsigned subtractions from wrapping. No state is kept between frames.
 */
#include "PacketParser.h"

#include <cstring>

namespace OXT_NS {

namespace {

constexpr quint16 kEthertypeIPv4 = 0x0800;
constexpr quint16 kEthertypeVLAN = 0x8100;
constexpr quint8 kProtocolTCP = 6;
constexpr quint8 kProtocolUDP = 17;
constexpr std::array<quint8, 6> kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Reads network byte order one byte at a time, so the pointer needs no alignment and the host's
// byte order does not matter: 08 00 gives 0x0800.
quint16 word16(const quint8* p) {
    return static_cast<quint16>(p[0] << 8 | p[1]);
}

// Each byte is widened before the shift, because a plain byte becomes a signed int and 192 << 24
// would not fit in it. The bytes 192, 168, 0, 1 give 0xC0A80001.
quint32 word32(const quint8* p) {
    return static_cast<quint32>(p[0]) << 24 | static_cast<quint32>(p[1]) << 16 |
           static_cast<quint32>(p[2]) << 8 | static_cast<quint32>(p[3]);
}

bool sameAddress(const quint8* p, const std::array<quint8, 6>& address) {
    return std::memcmp(p, address.data(), address.size()) == 0;
}

// 1 when the frame's source is the interface, 0 when it is addressed to the interface or to
// everyone, -1 otherwise.
int directionOf(const quint8* destination, const quint8* source, const InterfaceAddresses& interface,
                bool sourceRouted = false) {
    if (interface.hardwareKnown) {
        // Token ring marks a source-routed frame in the top bit of its source address.
        std::array<quint8, 6> from;
        std::memcpy(from.data(), source, from.size());
        if (sourceRouted)
            from[0] &= 0x7F;
        // The source is compared before the destination, so a broadcast this interface sent itself
        // counts as outgoing.
        if (from == interface.hardwareAddress)
            return kLinkOutgoing;
        if (sameAddress(destination, interface.hardwareAddress))
            return kLinkIncoming;
    }
    // Needs no hardware address of our own, so broadcasts are told as incoming even on an
    // interface whose address is unknown.
    if (sameAddress(destination, kBroadcast))
        return kLinkIncoming;
    return kLinkUnknown;
}

// A frame whose payload is by its own version field an IP packet: IPv6 is no business of the
// accounting, anything else but IPv4 is no IP packet.
FrameResult parseVersioned(const quint8* ip, size_t captured, const InterfaceAddresses& interface,
                           CapturedPacket& out) {
    // The version is the high four bits of the first byte. An empty payload fails the length test
    // here and is reported as unparsed by parseIPv4.
    if (captured >= 1 && ip[0] >> 4 == 6)
        return FrameResult::Ignored;
    return parseIPv4(ip, captured, kLinkUnknown, interface, out);
}

FrameResult parseEthernet(const quint8* frame, size_t captured, const InterfaceAddresses& interface,
                          CapturedPacket& out) {
    constexpr size_t kHeader = 14, kTag = 4;
    if (captured < kHeader)
        return FrameResult::Unparsed;
    size_t offset = kHeader;
    quint16 type = word16(frame + 12);
    if (type == kEthertypeVLAN) {
        if (captured < kHeader + kTag)
            return FrameResult::Unparsed;
        // Behind the 4-byte tag the real type sits at 16 and the payload starts at 18 instead of
        // 14. Only one tag is skipped: a second one leaves 0x8100 as the type, and the frame is
        // ignored.
        type = word16(frame + 16);
        offset += kTag;
    }
    if (type != kEthertypeIPv4)
        return FrameResult::Ignored;
    return parseIPv4(frame + offset, captured - offset, directionOf(frame, frame + 6, interface), interface,
                     out);
}

FrameResult parseTokenRing(const quint8* frame, size_t captured, const InterfaceAddresses& interface,
                           CapturedPacket& out) {
    // Access and frame control, destination, source, the routing field when the source says
    // so, then LLC (DSAP, SSAP, control) and SNAP (organisation code, type).
    constexpr size_t kMAC = 14, kLLCSNAP = 8;
    if (captured < kMAC)
        return FrameResult::Unparsed;
    // Byte 8 is the first byte of the source address; its top bit says that a routing field
    // follows the addresses.
    const bool routed = frame[8] & 0x80;
    size_t routing = 0;
    if (routed) {
        if (captured < kMAC + 1)
            return FrameResult::Unparsed;
        // The low five bits are the routing field's whole length in bytes. A value of 6 puts LLC
        // at 20 and the IP header at 28; the check against offset below covers the largest value,
        // 31.
        routing = frame[14] & 0x1F;
    }
    const size_t offset = kMAC + routing + kLLCSNAP;
    if (captured < offset)
        return FrameResult::Unparsed;
    if ((frame[1] & 0xC0) != 0x40)
        return FrameResult::Ignored; // a MAC frame, not LLC
    const quint8* llc = frame + kMAC + routing;
    if (llc[0] != 0xAA || llc[1] != 0xAA || llc[2] != 3)
        return FrameResult::Ignored;
    const quint32 organisation =
        static_cast<quint32>(llc[3]) << 16 | static_cast<quint32>(llc[4]) << 8 | llc[5];
    const quint16 type = word16(llc + 6);
    // Encapsulated Ethernet types under the two Ethernet organisation codes; of those only IPv4
    // is for us (AppleTalk under Apple's code is not).
    if ((organisation != 0x000000 && organisation != 0x0000F8) || type != kEthertypeIPv4)
        return FrameResult::Ignored;
    // Two control bytes come first, so the destination is at 2 and the source at 8. The routed
    // flag lets directionOf clear the marker bit before it compares the source.
    return parseIPv4(frame + offset, captured - offset, directionOf(frame + 2, frame + 8, interface, routed),
                     interface, out);
}

FrameResult parsePPP(const quint8* frame, size_t captured, const InterfaceAddresses& interface,
                     CapturedPacket& out) {
    constexpr size_t kHeader = 4;
    if (captured < kHeader)
        return FrameResult::Unparsed;
    const quint16 protocol = word16(frame + 2);
    // IPv4 is accepted under the PPP number 0x0021 and under its Ethernet type. This header has no
    // addresses, so the direction is left to the IP address test in parseIPv4.
    if (frame[0] != 0xFF || (protocol != 0x0021 && protocol != kEthertypeIPv4))
        return FrameResult::Ignored;
    return parseIPv4(frame + kHeader, captured - kHeader, kLinkUnknown, interface, out);
}

FrameResult parseCooked(const quint8* frame, size_t captured, const InterfaceAddresses& interface,
                        CapturedPacket& out) {
    // Packet type, link-layer address type, its length, 8 address bytes, protocol.
    constexpr size_t kHeader = 16;
    constexpr quint16 kToUs = 0, kOutgoing = 4;
    if (captured < kHeader)
        return FrameResult::Unparsed;
    if (word16(frame + 14) != kEthertypeIPv4)
        return FrameResult::Ignored;
    const quint16 type = word16(frame);
    // Other packet types, such as broadcast, leave the direction open, and parseIPv4 then decides
    // by the interface's IP address.
    const int direction = type == kOutgoing ? kLinkOutgoing : type == kToUs ? kLinkIncoming : kLinkUnknown;
    return parseIPv4(frame + kHeader, captured - kHeader, direction, interface, out);
}

} // namespace

// An empty result makes startLoop close the capture and report a failure, so a new link type needs
// a case here as well as in parseFrame.
std::optional<LinkHandler> handlerForLinkType(int linkType) {
    switch (linkType) {
    case 0:
        return LinkHandler::Null;
    case 12:
        return LinkHandler::Raw;
    case 1:
        return LinkHandler::Ethernet;
    case 6:
        return LinkHandler::TokenRing;
    case 9:
        return LinkHandler::PPP;
    case 113:
        return LinkHandler::Cooked;
    default:
        return std::nullopt;
    }
}

FrameResult parseFrame(LinkHandler handler, const InterfaceAddresses& interface, const quint8* frame,
                       size_t captured, CapturedPacket& out) {
    switch (handler) {
    case LinkHandler::Raw:
        return parseVersioned(frame, captured, interface, out);
    case LinkHandler::Null:
        if (captured < 4)
            return FrameResult::Unparsed;
        // The family word is skipped unread; the IP version field behind it decides what the
        // payload is.
        return parseVersioned(frame + 4, captured - 4, interface, out);
    case LinkHandler::Ethernet:
        return parseEthernet(frame, captured, interface, out);
    case LinkHandler::TokenRing:
        return parseTokenRing(frame, captured, interface, out);
    case LinkHandler::PPP:
        return parsePPP(frame, captured, interface, out);
    case LinkHandler::Cooked:
        return parseCooked(frame, captured, interface, out);
    }
    return FrameResult::Unparsed;
}

FrameResult parseIPv4(const quint8* ip, size_t captured, int linkDirection,
                      const InterfaceAddresses& interface, CapturedPacket& out) {
    constexpr size_t kMinimumHeader = 20;
    if (captured < kMinimumHeader || ip[0] >> 4 != 4)
        return FrameResult::Unparsed;
    // The low four bits count 32-bit words: 5 means 20 bytes and 15 means 60. A value of 4 would
    // be 16 bytes, less than the fixed header, and is refused.
    const size_t headerLength = static_cast<size_t>(ip[0] & 0x0F) * 4;
    if (headerLength < kMinimumHeader || captured < headerLength)
        return FrameResult::Unparsed;
    // Compared with the header length and not with the captured bytes, since a capture may cut the
    // payload off while the length field still gives the full size.
    const quint16 totalLength = word16(ip + 2);
    if (totalLength < headerLength)
        return FrameResult::Unparsed;
    // The mask keeps the fragment offset and drops the flags, so a first fragment, with offset 0,
    // goes on.
    if ((word16(ip + 6) & 0x1FFF) != 0)
        return FrameResult::Unparsed; // a later fragment: no header of the transport in it

    const quint8 protocol = ip[9];
    const quint32 source = word32(ip + 12);
    const quint32 destination = word32(ip + 16);
    quint16 sourcePort = 0, destinationPort = 0;
    if (protocol == kProtocolTCP || protocol == kProtocolUDP) {
        if (captured < headerLength + 4)
            return FrameResult::Unparsed;
        // Both protocols start with source and destination port. They are found by headerLength,
        // not at a fixed 20, because IP options move them.
        sourcePort = word16(ip + headerLength);
        destinationPort = word16(ip + headerLength + 2);
    }

    // A source equal to the interface's IP address makes the packet outgoing whatever the link
    // layer said. Everything else counts as incoming, including packets of unknown direction.
    const bool outgoing =
        linkDirection == kLinkOutgoing || (interface.ipKnown && interface.ipAddress == source);
    const quint32 local = outgoing ? source : destination;
    if (local == 0 || local == 0xFFFFFFFFu)
        return FrameResult::Ignored;
    // The record is written only from here on, so any result other than Packet leaves the caller's
    // record as it was.
    out.outgoing = outgoing;
    out.localAddress = local;
    out.remoteAddress = outgoing ? destination : source;
    out.localPort = outgoing ? sourcePort : destinationPort;
    out.remotePort = outgoing ? destinationPort : sourcePort;
    out.bytes = totalLength;
    return FrameResult::Packet;
}

} // namespace OXT_NS
