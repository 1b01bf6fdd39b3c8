// The packet accounting: the link-layer and IPv4 handlers on crafted frames (every kind of
// link, cut at every byte, options, fragments, IPv6), a savefile written here and replayed
// through a capture against a fixture process table, the bounded storage, the choice of
// interfaces, and a live capture in a network namespace of the test's own answered over the
// bus.

#include "PacketParser.h"
#include "PacketStatCollector.h"
#include "ProcessStatCollector.h"

#include "Classes/StatCollectors/NetworkStatCollector.h"
#include "DLog.h"
#include "DaemonBus.h"
#include "NetworkStats.h"
#include "NotificationCenter.h"

#include "support/FixtureProcessTable.h"
#include "support/NamespaceFlood.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariantMap>

#include <pcap/pcap.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace oxt;

namespace {

// Addresses here are plain numbers with the first octet in the top byte: ipv4(192, 168, 1, 10) is
// 0xC0A8010A. The casts come before the shifts because 192 << 24 does not fit in a signed int.
// be32() turns such a number into its order on the wire.
constexpr quint32 ipv4(int a, int b, int c, int d) {
    return static_cast<quint32>(a) << 24 | static_cast<quint32>(b) << 16 | static_cast<quint32>(c) << 8 |
           static_cast<quint32>(d);
}

const quint32 kOurIP = ipv4(192, 168, 1, 10);
const quint32 kRemote = ipv4(93, 184, 216, 34);
// The length 6 has to be given: read as a C string, the address would end at its second byte,
// which is zero.
const QByteArray kOurMAC("\x02\x00\x00\x00\x00\x01", 6);
const QByteArray kPeerMAC("\x02\x00\x00\x00\x00\x02", 6);
const QByteArray kOtherMAC("\x02\x00\x00\x00\x00\x03", 6);
const QByteArray kBroadcastMAC(6, '\xff');

// Both "known" flags are set, so the handlers may use the link-level address as well as the IPv4
// one. A test that needs an interface without one of them copies this and clears the flag.
InterfaceAddresses ourInterface() {
    InterfaceAddresses addresses;
    addresses.ipAddress = kOurIP;
    addresses.ipKnown = true;
    std::memcpy(addresses.hardwareAddress.data(), kOurMAC.constData(), 6);
    addresses.hardwareKnown = true;
    return addresses;
}

// Shifting by hand gives network order on any host, so 0x0800 becomes the bytes 08 00. The
// explicit length 2 keeps a zero byte from ending the array.
QByteArray be16(quint16 v) {
    const char bytes[2] = {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
    return QByteArray(bytes, 2);
}

QByteArray be32(quint32 v) {
    return be16(static_cast<quint16>(v >> 16)) + be16(static_cast<quint16>(v & 0xFFFF));
}

// An IPv4 packet cut right after what the handlers need: the header with its options and, for
// TCP and UDP, the two ports.
struct IP {
    quint32 source = kRemote;
    quint32 destination = kOurIP;
    quint8 protocol = 6;
    quint16 sourcePort = 443;
    quint16 destinationPort = 51000;
    // The length the header claims, not the size of bytes(), which is 24 for the defaults: 20 of
    // header and 4 of ports. The expected byte counts in the tests come from this claim, which is
    // how a 38-byte frame can stand for 1500 bytes.
    quint16 total = 1500;
    // In words of four bytes, as the header stores it: 5 is the plain 20 bytes and 15 the largest,
    // 60. A value below 5 changes just the field, since bytes() still writes the fixed 20.
    int headerWords = 5;
    quint16 fragment = 0; // flags and offset
    int version = 4;

    QByteArray bytes() const {
        QByteArray ip;
        // Version and header length share one byte: 4 and 5 make 0x45. The handlers' rejection of
        // version 5 and of length 4 is tested through this byte alone.
        ip += static_cast<char>(version << 4 | headerWords);
        ip += '\0';
        ip += be16(total) + be16(0x1234) + be16(fragment);
        ip += '\x40';
        ip += static_cast<char>(protocol);
        // The checksum stays zero, yet these packets are expected to be accepted, so the handlers
        // must not depend on a valid one.
        ip += be16(0) + be32(source) + be32(destination);
        // The fixed part is 20 bytes long by now, so five words add nothing, seven add 8 bytes and
        // fifteen add 40. The ports then start right where the length field says the header ends.
        while (ip.size() < headerWords * 4)
            ip += '\x01'; // no-operation options
        // Later fragments get these four bytes too, though a real one would carry data there. A
        // handler that overlooked the fragment offset would find believable ports, and the test
        // would notice. An ICMP packet ends with its header.
        if (protocol == 6 || protocol == 17)
            ip += be16(sourcePort) + be16(destinationPort);
        return ip;
    }
};

// The destination comes first, as on the wire. Neither padding to the minimum frame size nor a
// checksum is added, so the last byte of the payload is the last byte of the frame.
QByteArray ethernet(const QByteArray& destination, const QByteArray& source, quint16 type,
                    const QByteArray& payload) {
    return destination + source + be16(type) + payload;
}

// The tag puts four more bytes between the addresses and the real type, so IPv4 starts at byte 18
// instead of 14.
QByteArray vlan(const QByteArray& destination, const QByteArray& source, const QByteArray& payload) {
    return destination + source + be16(0x8100) + be16(0x0064) + be16(0x0800) + payload;
}

// The 16-byte header of Linux cooked captures. Its address field is eight bytes wide, hence two
// zero bytes after the six of the MAC. It carries just the sender's address, so the direction has
// to come from the packet type or from the IPv4 addresses.
QByteArray cooked(quint16 packetType, quint16 protocol, const QByteArray& payload) {
    return be16(packetType) + be16(1) + be16(6) + kPeerMAC + QByteArray(2, '\0') + be16(protocol) + payload;
}

// `source` is taken by value because it may be altered below. The parts are access control, frame
// control, both addresses, optional routing, the LLC/SNAP bytes, a three-byte OUI and the type. A
// frame control of 0x40 marks a data frame.
QByteArray tokenRing(const QByteArray& destination, QByteArray source, const QByteArray& routing, quint32 oui,
                     quint16 type, const QByteArray& payload, char frameControl = 0x40) {
    // On token ring the top bit of the source address says that routing information follows: our
    // 02 becomes 82. A handler has to mask that bit before it compares the address and use it to
    // find where the LLC bytes start.
    if (!routing.isEmpty())
        source[0] = static_cast<char>(source[0] | 0x80);
    // be32() yields four bytes and mid(1) drops the first, so 0x080007 becomes 08 00 07.
    return QByteArray("\x10", 1) + frameControl + destination + source + routing +
           QByteArray("\xaa\xaa\x03", 3) + be32(oui).mid(1) + be16(type) + payload;
}

// FF 03 are PPP's address and control bytes. The protocol may be PPP's own number for IPv4,
// 0x0021, or 0x0800 as in the test that cuts frames; both are expected to parse.
QByteArray ppp(quint16 protocol, const QByteArray& payload) {
    return QByteArray("\xff\x03", 2) + be16(protocol) + payload;
}

// Four bytes of address family, 2 in little-endian order. The IPv6 case is wrapped with the same
// 2, so it can be told apart only by the version in the packet's first byte.
QByteArray nullLink(const QByteArray& payload) {
    return QByteArray("\x02\x00\x00\x00", 4) + payload;
}

// A frame at the very end of a readable page with an unreadable page after it: a handler that
// reads past the captured bytes ends the program at once.
class GuardedFrame {
public:
    // Protection works on whole pages, so the real page size is asked for. `_page` is declared
    // before `_base` and is set by the time the body maps twice that many bytes.
    GuardedFrame() : _page(static_cast<size_t>(::sysconf(_SC_PAGESIZE))) {
        void* base = ::mmap(nullptr, 2 * _page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        _base = static_cast<quint8*>(base);
        ::mprotect(_base + _page, _page, PROT_NONE);
    }
    ~GuardedFrame() { ::munmap(_base, 2 * _page); }
    // The frame is laid so that its last byte is the last readable one: with pages of 4096 bytes,
    // a 38-byte frame starts at offset 4058. `length` must not exceed a page. For length 0 the
    // result points at the guard page itself, so reading even one byte faults.
    const quint8* place(const QByteArray& frame, size_t length) {
        quint8* at = _base + _page - length;
        std::memcpy(at, frame.constData(), length);
        return at;
    }

private:
    size_t _page;
    quint8* _base;
};

FrameResult parse(LinkHandler handler, const QByteArray& frame, CapturedPacket& out,
                  const InterfaceAddresses& interface = ourInterface()) {
    // One mapping serves all calls, and the next call overwrites this one's frame. What an
    // earlier, longer frame leaves behind lies before the new start, so reading past the end still
    // hits the guard page.
    static GuardedFrame guard;
    return parseFrame(handler, interface, guard.place(frame, static_cast<size_t>(frame.size())),
                      static_cast<size_t>(frame.size()), out);
}

const char* resultName(FrameResult result) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a result is added; "?" covers a value outside the enumeration.
    switch (result) {
    case FrameResult::Packet:
        return "packet";
    case FrameResult::Ignored:
        return "ignored";
    case FrameResult::Unparsed:
        return "unparsed";
    }
    return "?";
}

} // namespace

// ---- The handlers ----------------------------------------------------------------------------

TEST(PacketParser, FramesOfEveryLinkGiveTheirPacketOrAreSkipped) {
    const IP in; // 93.184.216.34:443 -> us:51000, 1500 bytes
    // Both ends are swapped, but the expected local side stays ours in either direction. A record
    // is kept by local and remote end, not by source and destination.
    IP out = in; // us:51000 -> 93.184.216.34:443
    std::swap(out.source, out.destination);
    std::swap(out.sourcePort, out.destinationPort);
    out.total = 52;
    IP icmp = in;
    icmp.protocol = 1;
    icmp.total = 84;
    IP options = in;
    options.headerWords = 15; // 40 bytes of options: the ports follow them
    IP firstFragment = in;
    firstFragment.fragment = 0x2000; // more fragments, offset 0
    IP laterFragment = in;
    // 0x00B9 is offset 185 in units of eight bytes, so this piece starts at byte 1480 of the
    // packet. The ports were in the first fragment, and this one cannot be tied to a connection.
    laterFragment.fragment = 0x00B9;
    IP subnetBroadcast{ipv4(192, 168, 1, 7), ipv4(192, 168, 1, 255), 17, 138, 138, 229};
    IP dhcp{0, 0xFFFFFFFF, 17, 68, 67, 328};
    IP shortHeader = in;
    shortHeader.headerWords = 4;
    IP version5 = in;
    version5.version = 5;
    IP shortTotal = in;
    // One byte less than the 20-byte header, so the packet claims to be shorter than what has
    // already been read of it.
    shortTotal.total = 19;
    IP v6 = in;
    v6.version = 6;
    // The version nibble says 6 while the rest keeps the IPv4 layout. The 40 extra bytes make the
    // packet longer than an IPv6 header, so that it is ignored for its version and not counted as
    // cut short.
    const QByteArray ipv6Frame = v6.bytes() + QByteArray(40, '\0');

    struct Expected {
        bool outgoing;
        quint32 local, remote;
        int localPort, remotePort, bytes;
    };
    const Expected incoming{false, kOurIP, kRemote, 51000, 443, 1500};
    const Expected outgoing{true, kOurIP, kRemote, 51000, 443, 52};
    // Where the link-level addresses are ours they give the direction. In the two cases of another
    // host's frame neither is ours, and the IPv4 addresses decide: our address as source makes it
    // outgoing, as destination incoming. The ICMP case expects both ports to be 0 while its 84
    // bytes still count.
    struct Case {
        const char* name;
        LinkHandler handler;
        QByteArray frame;
        FrameResult result;
        // Rows that expect no packet leave this out, and the loop goes on to the next row before
        // it would be compared.
        Expected packet{};
    } cases[] = {
        {"Ethernet, to us", LinkHandler::Ethernet, ethernet(kOurMAC, kPeerMAC, 0x0800, in.bytes()),
         FrameResult::Packet, incoming},
        {"Ethernet, from us", LinkHandler::Ethernet, ethernet(kPeerMAC, kOurMAC, 0x0800, out.bytes()),
         FrameResult::Packet, outgoing},
        {"VLAN-tagged, to us", LinkHandler::Ethernet, vlan(kOurMAC, kPeerMAC, in.bytes()),
         FrameResult::Packet, incoming},
        {"VLAN-tagged, from us", LinkHandler::Ethernet, vlan(kPeerMAC, kOurMAC, out.bytes()),
         FrameResult::Packet, outgoing},
        {"broadcast to the subnet",
         LinkHandler::Ethernet,
         ethernet(kBroadcastMAC, kPeerMAC, 0x0800, subnetBroadcast.bytes()),
         FrameResult::Packet,
         {false, ipv4(192, 168, 1, 255), ipv4(192, 168, 1, 7), 138, 138, 229}},
        {"broadcast to everyone", LinkHandler::Ethernet,
         ethernet(kBroadcastMAC, kPeerMAC, 0x0800, dhcp.bytes()), FrameResult::Ignored},
        {"another host's frame with our address as source", LinkHandler::Ethernet,
         ethernet(kPeerMAC, kOtherMAC, 0x0800, out.bytes()), FrameResult::Packet, outgoing},
        {"another host's frame", LinkHandler::Ethernet, ethernet(kPeerMAC, kOtherMAC, 0x0800, in.bytes()),
         FrameResult::Packet, incoming},
        {"ICMP has no ports",
         LinkHandler::Ethernet,
         ethernet(kOurMAC, kPeerMAC, 0x0800, icmp.bytes()),
         FrameResult::Packet,
         {false, kOurIP, kRemote, 0, 0, 84}},
        {"IP options", LinkHandler::Ethernet, ethernet(kOurMAC, kPeerMAC, 0x0800, options.bytes()),
         FrameResult::Packet, incoming},
        {"first fragment", LinkHandler::Ethernet, ethernet(kOurMAC, kPeerMAC, 0x0800, firstFragment.bytes()),
         FrameResult::Packet, incoming},
        {"later fragment", LinkHandler::Ethernet, ethernet(kOurMAC, kPeerMAC, 0x0800, laterFragment.bytes()),
         FrameResult::Unparsed},
        {"IPv6 over Ethernet", LinkHandler::Ethernet, ethernet(kOurMAC, kPeerMAC, 0x86DD, ipv6Frame),
         FrameResult::Ignored},
        {"ARP", LinkHandler::Ethernet, ethernet(kBroadcastMAC, kPeerMAC, 0x0806, QByteArray(28, '\1')),
         FrameResult::Ignored},
        {"header length 4", LinkHandler::Ethernet, ethernet(kOurMAC, kPeerMAC, 0x0800, shortHeader.bytes()),
         FrameResult::Unparsed},
        {"version 5", LinkHandler::Ethernet, ethernet(kOurMAC, kPeerMAC, 0x0800, version5.bytes()),
         FrameResult::Unparsed},
        {"total length below the header", LinkHandler::Ethernet,
         ethernet(kOurMAC, kPeerMAC, 0x0800, shortTotal.bytes()), FrameResult::Unparsed},
        {"cooked, outgoing", LinkHandler::Cooked, cooked(4, 0x0800, out.bytes()), FrameResult::Packet,
         outgoing},
        {"cooked, to us", LinkHandler::Cooked, cooked(0, 0x0800, in.bytes()), FrameResult::Packet, incoming},
        {"cooked, broadcast, by its addresses", LinkHandler::Cooked, cooked(1, 0x0800, in.bytes()),
         FrameResult::Packet, incoming},
        {"cooked, ARP", LinkHandler::Cooked, cooked(0, 0x0806, QByteArray(28, '\x45')), FrameResult::Ignored},
        {"cooked, IPv6", LinkHandler::Cooked, cooked(0, 0x86DD, ipv6Frame), FrameResult::Ignored},
        {"raw, to us", LinkHandler::Raw, in.bytes(), FrameResult::Packet, incoming},
        {"raw, from us by its source", LinkHandler::Raw, out.bytes(), FrameResult::Packet, outgoing},
        {"raw, IPv6", LinkHandler::Raw, ipv6Frame, FrameResult::Ignored},
        {"null, to us", LinkHandler::Null, nullLink(in.bytes()), FrameResult::Packet, incoming},
        {"null, IPv6", LinkHandler::Null, nullLink(ipv6Frame), FrameResult::Ignored},
        {"PPP, IPv4", LinkHandler::PPP, ppp(0x0021, in.bytes()), FrameResult::Packet, incoming},
        {"PPP, LCP", LinkHandler::PPP, ppp(0xC021, QByteArray(20, '\x45')), FrameResult::Ignored},
        {"token ring, to us", LinkHandler::TokenRing, tokenRing(kOurMAC, kPeerMAC, {}, 0, 0x0800, in.bytes()),
         FrameResult::Packet, incoming},
        {"token ring, source-routed, from us", LinkHandler::TokenRing,
         tokenRing(kPeerMAC, kOurMAC, QByteArray("\x04\x30\x00\x10", 4), 0xF8, 0x0800, out.bytes()),
         FrameResult::Packet, outgoing},
        {"token ring, AppleTalk", LinkHandler::TokenRing,
         tokenRing(kOurMAC, kPeerMAC, {}, 0x080007, 0x809B, in.bytes()), FrameResult::Ignored},
        {"token ring, MAC frame", LinkHandler::TokenRing,
         tokenRing(kOurMAC, kPeerMAC, {}, 0, 0x0800, in.bytes(), '\x00'), FrameResult::Ignored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record per case, so that a field the handler forgot to fill cannot pass with the
        // value of the case before.
        CapturedPacket packet;
        const FrameResult result = parse(c.handler, c.frame, packet);
        ASSERT_EQ(result, c.result) << resultName(result);
        if (result != FrameResult::Packet)
            continue;
        EXPECT_EQ(packet.outgoing, c.packet.outgoing);
        EXPECT_EQ(packet.localAddress, c.packet.local);
        EXPECT_EQ(packet.remoteAddress, c.packet.remote);
        EXPECT_EQ(packet.localPort, c.packet.localPort);
        EXPECT_EQ(packet.remotePort, c.packet.remotePort);
        EXPECT_EQ(packet.bytes, c.packet.bytes);
    }

    // Without a known link-level address only the broadcast and the IPv4 addresses tell.
    InterfaceAddresses noHardware = ourInterface();
    // Here the two kinds of address disagree: the source MAC is ours, which would mean outgoing,
    // while the IPv4 destination is ours, which means incoming. With the flag cleared the MAC must
    // not be consulted, although its bytes are still in the structure.
    noHardware.hardwareKnown = false;
    CapturedPacket packet;
    ASSERT_EQ(
        parse(LinkHandler::Ethernet, ethernet(kPeerMAC, kOurMAC, 0x0800, in.bytes()), packet, noHardware),
        FrameResult::Packet);
    EXPECT_FALSE(packet.outgoing);
}

// This relies on the builders ending exactly at the last byte a handler needs. The plain Ethernet
// frame is 14 + 20 + 4 = 38 bytes, so 38 parse and lengths 0 to 37 must not. A builder that
// appended padding would make the longest cuts parse and the test fail.
TEST(PacketParser, AFrameCutAtAnyByteBeforeItsPortsIsUnparsed) {
    const IP tcp;
    IP udp = tcp;
    udp.protocol = 17;
    IP options = tcp;
    // Seven words are 28 bytes, so the ports lie at bytes 28 to 31 of the packet. A handler that
    // checked for just 20 + 4 bytes would read beyond the shorter cuts.
    options.headerWords = 7;
    IP icmp = tcp;
    // ICMP needs no ports, so its frame is complete at 34 bytes and is unparsed from 33 down.
    icmp.protocol = 1;
    const struct {
        const char* name;
        LinkHandler handler;
        QByteArray frame;
    } frames[] = {
        {"Ethernet", LinkHandler::Ethernet, ethernet(kOurMAC, kPeerMAC, 0x0800, tcp.bytes())},
        {"VLAN", LinkHandler::Ethernet, vlan(kOurMAC, kPeerMAC, udp.bytes())},
        {"options", LinkHandler::Ethernet, ethernet(kOurMAC, kPeerMAC, 0x0800, options.bytes())},
        {"ICMP", LinkHandler::Ethernet, ethernet(kOurMAC, kPeerMAC, 0x0800, icmp.bytes())},
        {"cooked", LinkHandler::Cooked, cooked(0, 0x0800, tcp.bytes())},
        {"raw", LinkHandler::Raw, udp.bytes()},
        {"null", LinkHandler::Null, nullLink(tcp.bytes())},
        {"PPP", LinkHandler::PPP, ppp(0x0800, tcp.bytes())},
        {"token ring", LinkHandler::TokenRing,
         tokenRing(kOurMAC, kPeerMAC, QByteArray("\x06\x30\x00\x10\x00\x20", 6), 0, 0x0800, tcp.bytes())},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.name);
        CapturedPacket packet;
        // The whole frame goes first: if it did not parse, the refusals below would prove nothing
        // about the cuts.
        EXPECT_EQ(parse(f.handler, f.frame, packet), FrameResult::Packet);
        for (qsizetype length = 0; length < f.frame.size(); ++length)
            EXPECT_EQ(parse(f.handler, f.frame.first(length), packet), FrameResult::Unparsed) << length;
    }
}

// ---- Accounting ------------------------------------------------------------------------------

namespace {

// Frames into a savefile as a capture of `snapshot` bytes would have written them.
void writeSavefile(const QString& path, int linkType, const std::vector<QByteArray>& frames) {
    // A handle with no interface behind it, which supplies the link type and snapshot length for
    // the file's header. A failed assertion in this helper leaves the helper alone, and the
    // calling test goes on.
    pcap_t* dead = pcap_open_dead(linkType, PacketStatCollectorItem::kSnapshotLength);
    ASSERT_TRUE(dead);
    pcap_dumper_t* dumper = pcap_dump_open(dead, path.toLocal8Bit().constData());
    ASSERT_TRUE(dumper) << pcap_geterr(dead);
    long micro = 0;
    for (const QByteArray& frame : frames) {
        pcap_pkthdr header{};
        header.ts.tv_sec = 1'700'000'000;
        // The frames lie a microsecond apart within one second, so the file is in order of time.
        header.ts.tv_usec = ++micro;
        // The captured length stops at 72 while `len` keeps the size of the whole frame. The
        // frames with ports fit, most of them at 38 bytes; the IPv6 one has 14 + 24 + 40 = 78 and
        // loses its last six.
        header.caplen = static_cast<bpf_u_int32>(std::min<qsizetype>(frame.size(), 72));
        header.len = static_cast<bpf_u_int32>(frame.size());
        // pcap_dump() has the signature of a capture callback, which is why the dumper is passed
        // as a byte pointer.
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header,
                  reinterpret_cast<const u_char*>(frame.constData()));
    }
    // Closing the dumper flushes what is still buffered, so the file is complete before a test
    // opens it.
    pcap_dump_close(dumper);
    pcap_close(dead);
}

using test::CapturedLog;

// The real process collector works on an invented process table and a clock the test moves by
// hand. Frames reach `packets` through a capture that each test adds itself, and process() then
// credits them to the processes.
class PacketAccountingTest : public ::testing::Test {
protected:
    PacketAccountingTest() {
        auto owned = std::make_unique<test::FixtureProcessTable>();
        // The pointer is taken before ownership moves into the collector. It stays valid as long
        // as `processes` does, and lets a test change the table behind the collector's back.
        table = owned.get();
        // The clock reads `now` at the time of the call, so a test advances time by changing the
        // member.
        processes = std::make_unique<ProcessStatCollector>(std::move(owned), [this] { return now; });
    }
    // A process with one connected socket per {remote, remote port, local port}.
    void addProcess(int pid, const QByteArray& name,
                    const std::vector<std::tuple<quint32, int, int>>& sockets) {
        test::FixtureProcessTable::Process process{name, 0, 0, {}, {}, static_cast<quint64>(pid) * 10};
        for (const auto& [remote, remotePort, localPort] : sockets) {
            // The inode is what ties a connection to its owner, so the same number goes into the
            // connection table and the process's list. The table only grows here, which keeps the
            // numbers distinct: 10000, 10001 and so on.
            const quint64 inode = 10'000 + table->table.size();
            table->table.push_back({inode, kOurIP, localPort, remote, remotePort});
            process.sockets.push_back(inode);
        }
        // A second call with the same pid replaces the process, as a test does to give a running
        // one a new socket.
        table->processes[pid] = process;
    }
    // The received bytes of each row of the network list, by name.
    std::map<QString, double> received() {
        std::map<QString, double> out;
        for (const QVariant& row : processes->networkProcesses())
            out[row.toMap().value("name").toString()] = row.toMap().value("d").toDouble();
        return out;
    }
    // The pointer leads into the collector's list, so the tests ask again after each step instead
    // of keeping it. An unknown pid gives null, which the tests do not expect for the processes
    // they added.
    const ProcessStatCollectorItem* item(int pid) const {
        for (const auto& item : processes->items())
            if (item.pid == pid)
                return &item;
        return nullptr;
    }

    // Microseconds: a test adds 1'000'000 to move on by a second.
    qint64 now = 1'700'000'000'000'000;
    test::FixtureProcessTable* table;
    std::unique_ptr<ProcessStatCollector> processes;
    // This opener gives no capture for any interface, so the tests depend on nothing but the
    // captures they add.
    PacketStatCollector packets{[](const QString&) { return nullptr; }};
};

// `bytes` goes into the IPv4 header alone. The frame itself is 38 bytes long whatever the value.
QByteArray incomingFrame(quint32 remote, quint16 remotePort, quint16 localPort, quint16 bytes) {
    IP ip{remote, kOurIP, 6, remotePort, localPort, bytes};
    return ethernet(kOurMAC, kPeerMAC, 0x0800, ip.bytes());
}

} // namespace

TEST_F(PacketAccountingTest, ASavefileReplayedThroughACaptureCreditsEachProcessItsOwnBytes) {
    const quint32 updates = ipv4(151, 101, 1, 1), mailServer = ipv4(10, 0, 0, 5);
    addProcess(100, "browser", {{kRemote, 443, 51000}});
    // Both connections are 443 to 51000, so a lookup by ports alone would mix the two processes
    // up. The remote address has to take part.
    addProcess(300, "updater", {{updates, 443, 51000}}); // the browser's two ports, another host
    addProcess(200, "mail", {{mailServer, 993, 40000}});
    addProcess(400, "idle", {});
    // The connections must be known before process() runs, because packets are matched against the
    // last refresh.
    processes->update();

    IP sent{kOurIP, kRemote, 6, 51000, 443, 52};
    IP later{kRemote, kOurIP, 6, 443, 51000, 1500, 5, 0x00B9};
    IP v6;
    v6.version = 6;
    IP dhcp{0, 0xFFFFFFFF, 17, 68, 67, 328};
    IP mail{mailServer, kOurIP, 6, 993, 40000, 700};
    // Fourteen frames in three groups: nine give packets, three are ignored and two are unparsed.
    // Each owner's frames are scattered among the others, so a lookup that just repeated the last
    // owner would be caught.
    const std::vector<QByteArray> frames = {
        incomingFrame(kRemote, 443, 51000, 1500),
        incomingFrame(updates, 443, 51000, 1000),
        ethernet(kPeerMAC, kOurMAC, 0x0800, sent.bytes()),
        incomingFrame(kRemote, 443, 51000, 1500),
        vlan(kOurMAC, kPeerMAC, mail.bytes()),
        incomingFrame(mailServer, 993, 40000, 700),
        incomingFrame(kRemote, 443, 51000, 1500),
        incomingFrame(updates, 443, 51000, 1000),
        incomingFrame(kRemote, 443, 9999, 400), // nobody's
        ethernet(kBroadcastMAC, kPeerMAC, 0x0806, QByteArray(28, '\1')),
        ethernet(kOurMAC, kPeerMAC, 0x86DD, v6.bytes() + QByteArray(40, '\0')),
        ethernet(kBroadcastMAC, kPeerMAC, 0x0800, dhcp.bytes()),
        incomingFrame(kRemote, 443, 51000, 1500).first(30),
        ethernet(kOurMAC, kPeerMAC, 0x0800, later.bytes()),
    };
    QTemporaryDir folder;
    const QString savefile = folder.filePath("replay.pcap");
    writeSavefile(savefile, DLT_EN10MB, frames);

    auto capture = std::make_unique<PacketStatCollectorItem>();
    ASSERT_EQ(capture->startCaputureWithSavefile(savefile, ourInterface()), 0);
    EXPECT_EQ(capture->packet_handler, LinkHandler::Ethernet);
    // The loop ends by itself at the end of the file. Before that the counts could still grow.
    ASSERT_TRUE(test::waitUntil([&] { return !capture->looping(); }));
    // A copy, taken now because `capture` is moved into the collector a few lines on and is null
    // afterwards.
    const CaptureCounts counts = capture->counts();
    // Nine and not eight: the 400-byte packet that belongs to no process is still a parsed packet.
    // It is missing only from the sums below, where browser has 3 × 1500, updater 2 × 1000 and
    // mail 2 × 700, one of them tagged.
    EXPECT_EQ(counts.packets, 9u);
    EXPECT_EQ(counts.ignored, 3u);  // ARP, IPv6, the broadcast to everyone
    EXPECT_EQ(counts.unparsed, 2u); // the cut frame and the later fragment
    EXPECT_EQ(counts.overflowed, 0u);
    packets.addCollector("replay", std::move(capture));

    packets.process(*processes);
    EXPECT_EQ(received(),
              (std::map<QString, double>{{"browser", 4500}, {"updater", 2000}, {"mail", 1400}, {"idle", 0}}));
    EXPECT_EQ(item(100)->tx, 52.0);
    // The list puts the largest receiver first.
    EXPECT_EQ(processes->networkProcesses()[0].toMap().value("name"), "browser");
    EXPECT_GT(item(100)->lastRx, 0.0);
    EXPECT_EQ(item(400)->lastRx, 0.0);
    // Both stores are empty again after a tick, so nothing is credited a second time.
    EXPECT_EQ(packets.pidcache().used, 0);
    EXPECT_EQ(packets.pstorage().used, 0);

    // The figures are those of the last processed second.
    now += 1'000'000;
    // A second passes without a packet: the rate falls back to zero, while the time of the last
    // received byte has to survive both the refresh and the tick.
    processes->update();
    packets.process(*processes);
    EXPECT_EQ(item(100)->rx, 0.0);
    EXPECT_GT(item(100)->lastRx, 0.0);
}

TEST_F(PacketAccountingTest, ABusySecondLosesNothingAndTheRingBoundsWhatATickHolds) {
    CapturedLog log;
    addProcess(100, "browser", {{kRemote, 443, 51000}});
    addProcess(200, "mail", {{kRemote, 993, 40000}});
    processes->update();
    auto owned = std::make_unique<PacketStatCollectorItem>();
    // addCollector() takes the ownership, and the test keeps this pointer to feed the capture
    // afterwards.
    PacketStatCollectorItem* capture = owned.get();
    // No source was opened that could choose a handler, so it is set by hand. The capture has no
    // interface addresses either, yet the frames must still count as received.
    capture->packet_handler = LinkHandler::Ethernet;
    packets.addCollector("fed", std::move(owned));
    // The frames are handed in on the test's own thread, without a capture loop, so the counts
    // after a call are exact. Each frame stands for 1000 bytes.
    auto feed = [&](int count, quint16 localPort = 51000, quint16 remotePort = 443) {
        const QByteArray frame = incomingFrame(kRemote, remotePort, localPort, 1000);
        for (int i = 0; i < count; ++i)
            capture->handleFrame(reinterpret_cast<const quint8*>(frame.constData()), size_t(frame.size()));
    };

    feed(1500);
    packets.process(*processes);
    EXPECT_EQ(item(100)->rx, 1'500'000.0);
    EXPECT_EQ(packets.pstorage().capacity(), 2000); // grown once by 1000, kept
    // A quiet tick after a busy one: the sum starts afresh, and the storage neither grows nor
    // shrinks.
    feed(10);
    packets.process(*processes);
    EXPECT_EQ(item(100)->rx, 10'000.0);
    EXPECT_EQ(packets.pstorage().capacity(), 2000);

    // More than the ring holds between two ticks: the rest is summed per connection, so every
    // byte is still credited, and only one record per connection is stored for it.
    const int ring = static_cast<int>(PacketStatCollectorItem::kRingCapacity);
    // The first `ring` frames fill the ring and 25000 go to the per-connection sums. The 300 of
    // the other process find the ring full too, which makes 25300 overflowed. With two connections
    // the table has room, so nothing is lost.
    feed(ring + 25000);
    feed(300, 40000, 993);
    EXPECT_EQ(capture->counts().overflowed, 25300u);
    EXPECT_EQ(capture->counts().lost, 0u);
    packets.process(*processes);
    EXPECT_EQ(item(100)->rx, (ring + 25000) * 1000.0);
    EXPECT_EQ(item(200)->rx, 300'000.0);
    // The overflow adds a record per connection, two here, so one growth step beyond the ring must
    // be enough. Storing all 25300 packets singly would need far more.
    EXPECT_LE(packets.pstorage().capacity(), ring + PacketStatCollector::kListStep);
    EXPECT_FALSE(log.contents().contains("Not every packet")) << log.contents().toStdString();

    // Beyond the ring and beyond the table's connections: what neither holds is counted as
    // lost, the rest still credited, and the loss logged once.
    const int room = static_cast<int>(PacketStatCollectorItem::kSummedConnections);
    for (int round = 0; round < 2; ++round) {
        // The browser's frames take the whole ring. Each of the ports that follow is a connection
        // of its own: the first `room` fill the table and the last 100 find no place.
        feed(ring);
        for (int port = 0; port < room + 100; ++port)
            feed(1, static_cast<quint16>(20000 + port));
        // The browser's connection has no entry in the table, since its earlier frames were in the
        // ring, so these seven are lost as well. That makes 100 + 7 = 107 in a round, and its
        // credit stays at the ring's share.
        feed(7); // the table is full of others
        packets.process(*processes);
        EXPECT_EQ(item(100)->rx, ring * 1000.0);
    }
    // The capture's counts run on over the ticks, 214 after two rounds, whereas the log line gives
    // the 107 of the first.
    EXPECT_EQ(capture->counts().lost, 2u * (100 + 7));
    EXPECT_EQ(
        log.contents().count("Not every packet on fed was counted (107 beyond the capture's room, 0 "
                             "dropped by the kernel): the processes' received bytes are lower bounds\n"),
        1)
        << log.contents().toStdString();

    // Without a request the tick drops what was captured.
    feed(5);
    // The ring already holds five frames, so ten of these go to the table: clear() has to empty
    // both, or the next tick would credit the remainder.
    feed(ring + 5);
    packets.clear();
    packets.process(*processes);
    EXPECT_EQ(item(100)->rx, 0.0);
}

TEST_F(PacketAccountingTest, APacketOfASocketOpenedSinceTheLastRefreshWaitsForTheNext) {
    addProcess(100, "browser", {});
    processes->update();
    auto owned = std::make_unique<PacketStatCollectorItem>();
    PacketStatCollectorItem* capture = owned.get();
    capture->packet_handler = LinkHandler::Ethernet;
    packets.addCollector("fed", std::move(owned));
    const QByteArray frame = incomingFrame(kRemote, 443, 51000, 1000);
    auto feed = [&] {
        capture->handleFrame(reinterpret_cast<const quint8*>(frame.constData()), size_t(frame.size()));
    };

    addProcess(100, "browser", {{kRemote, 443, 51000}}); // opened after the refresh
    feed();
    // The connection is in the table by now but not in the collector's last refresh, so the packet
    // finds no owner.
    packets.process(*processes);
    EXPECT_EQ(item(100)->rx, 0.0);
    processes->update();
    feed();
    packets.process(*processes);
    // 1000 and not 2000: the packet of the earlier tick is not kept for a later credit, and only
    // the one that came after the refresh counts.
    EXPECT_EQ(item(100)->rx, 1000.0);
}

TEST(PacketCapture, AnUnknownLinkTypeOrAMissingFileDoesNotStart) {
    CapturedLog log;
    QTemporaryDir folder;
    const QString savefile = folder.filePath("wireless.pcap");
    // No handler takes link type 138, so the file opens correctly and the start fails at the
    // choice of a handler.
    writeSavefile(savefile, 138, {QByteArray(40, '\0')});
    PacketStatCollectorItem capture;
    EXPECT_EQ(capture.startCaputureWithSavefile(savefile, {}), -1);
    EXPECT_FALSE(capture.looping());
    // A failed start leaves no open handle, and the same object can be used for the next attempt.
    EXPECT_EQ(capture.pd, nullptr);
    EXPECT_EQ(capture.startCaputureWithSavefile(folder.filePath("missing.pcap"), {}), -1);
    // Both failures return -1, and the log alone tells them apart: -3 for a link type without a
    // handler, -2 for a source that could not be opened.
    const QString written = log.contents();
    EXPECT_TRUE(written.contains(": Unable to start listening on interface " + savefile + " -3\n"))
        << written.toStdString();
    EXPECT_TRUE(written.contains("missing.pcap -2\n")) << written.toStdString();
}

TEST(PacketCapture, AnInterfaceThatCannotBeCapturedIsLoggedOnceUntilItStarts) {
    // No such interface here, as every interface is to a daemon that is not root: each change
    // and tick tries again, and the log says it once.
    CapturedLog log;
    for (int i = 0; i < 3; ++i) {
        // Each round makes a new capture, so what has already been logged must be remembered
        // outside the object.
        PacketStatCollectorItem capture;
        EXPECT_EQ(capture.startCaputureWithInterface("oxtnone0"), -1);
    }
    EXPECT_EQ(log.contents().count("Unable to start listening on interface oxtnone0 -2\n"), 1)
        << log.contents().toStdString();
}

// ---- The interfaces captured on --------------------------------------------------------------

namespace {

NetworkLink link(const QString& name, int index, bool carrier, const QString& kind = {}) {
    NetworkLink l;
    l.name = name;
    l.index = index;
    // The flags say up and running even when `carrier` is false, so an interface without a link
    // differs in that one field.
    l.flags = IFF_UP | IFF_RUNNING;
    l.type = 1;
    l.carrier = carrier;
    l.kind = kind;
    // A link without a kind passes for a real device; one with a kind, such as "tun", is virtual.
    l.device = kind.isEmpty();
    // The index keeps the addresses apart: index 2 has 10.0.2.2.
    l.ipv4 = {QStringLiteral("10.0.%1.2").arg(index)};
    return l;
}

} // namespace

TEST(PacketCollectors, OneCapturePerLiveServiceFollowingTheNetworkChanges) {
    // The setting belongs to the class and outlives this test, so it is switched back at the end
    // for the tests that follow.
    NetworkStatCollector::setDaemonBuild(true);
    // Declared before `packets`, which holds a pointer to it, and therefore destroyed after it.
    NetworkStatCollector network;
    QStringList opened;
    PacketStatCollector packets(
        [&](const QString& bsd) -> std::unique_ptr<PacketStatCollectorItem> {
            // The attempt is noted before its outcome is known, so `opened` also shows the starts
            // that failed.
            opened << bsd;
            if (bsd == "bad0")
                return nullptr; // its start failed
            return std::make_unique<PacketStatCollectorItem>();
        },
        &network);
    auto names = [&] {
        QStringList out;
        for (const auto& [name, capture] : packets.collectors())
            out << name;
        return out;
    };
    auto change = [&](const std::vector<NetworkLink>& links) {
        // The store is renewed before the notification goes out, so that whoever handles it
        // already finds the new links.
        network.refreshFromStore(storeFromLinks(links, "eth0"));
        NotificationCenter::defaultCenter()->postNotification("NETWORK_SETUP_CHANGED");
        QCoreApplication::processEvents();
    };

    network.refreshFromStore(storeFromLinks(
        {link("eth0", 2, true), link("wlan0", 3, false), link("tun0", 4, true, "tun"), link("bad0", 5, true)},
        "eth0"));
    packets.startCaputure();
    EXPECT_EQ(names(), QStringList({"eth0", "tun0"})); // wlan0 has no link: not a live service
    EXPECT_EQ(opened, QStringList({"eth0", "tun0", "bad0"}));

    // Cleared before each change, so that the list holds that change's attempts alone.
    opened.clear();
    change({link("tun0", 4, true, "tun"), link("bad0", 5, true)});
    EXPECT_TRUE(test::waitUntil([&] { return names() == QStringList({"tun0"}); }))
        << names().join(' ').toStdString();
    EXPECT_EQ(opened, QStringList({"bad0"})); // a failed start is tried again; tun0 kept its capture

    opened.clear();
    // eth0 returns with index 6 instead of 2 and needs a new capture, while tun0 must not be
    // opened again.
    change({link("eth0", 6, true), link("tun0", 4, true, "tun"), link("bad0", 5, true)});
    EXPECT_TRUE(test::waitUntil([&] { return names() == QStringList({"eth0", "tun0"}); }));
    EXPECT_EQ(opened, QStringList({"eth0", "bad0"}));
    NetworkStatCollector::setDaemonBuild(false);
}

TEST(PacketCollectors, ACaptureWhoseLoopEndedStartsAgainUnderTheSameName) {
    NetworkStatCollector::setDaemonBuild(true);
    NetworkStatCollector network;
    network.refreshFromStore(storeFromLinks({link("eth0", 2, true)}, "eth0"));
    QTemporaryDir folder;
    const QString savefile = folder.filePath("short.pcap");
    writeSavefile(savefile, DLT_EN10MB, {incomingFrame(kRemote, 443, 51000, 100)});
    // Each capture reads a savefile: its loop ends at once, as a live one does when its
    // interface goes away.
    int opened = 0;
    PacketStatCollector packets(
        [&](const QString&) -> std::unique_ptr<PacketStatCollectorItem> {
            ++opened;
            auto capture = std::make_unique<PacketStatCollectorItem>();
            EXPECT_EQ(capture->startCaputureWithSavefile(savefile, ourInterface()), 0);
            return capture;
        },
        &network);
    packets.startCaputure();
    ASSERT_EQ(opened, 1);
    // Good until the change below replaces the capture. The test uses it no further, and counts
    // the openings instead of comparing pointers, since a new object may get the old one's
    // address.
    const PacketStatCollectorItem* first = packets.collectors().at("eth0").get();
    ASSERT_TRUE(test::waitUntil([&] { return first->ended(); }));

    // The interface is back under its name before the collector's change settles: the change
    // finds a capture of that name, which no longer runs.
    NotificationCenter::defaultCenter()->postNotification("NETWORK_SETUP_CHANGED");
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, 2);
    // The new capture takes the place of the ended one instead of standing beside it.
    ASSERT_EQ(packets.collectors().count("eth0"), 1u);
    const PacketStatCollectorItem* second = packets.collectors().at("eth0").get();
    // The second one has to end first: clear() would have no reason to restart a capture that
    // still runs.
    ASSERT_TRUE(test::waitUntil([&] { return second->ended(); }));

    // With no change at all, the next tick starts it again.
    packets.clear();
    EXPECT_EQ(opened, 3);
    EXPECT_EQ(packets.collectors().count("eth0"), 1u);

    // A capture that never ran (a test's, fed by hand) is no ended one.
    PacketStatCollectorItem fed;
    EXPECT_FALSE(fed.ended());
    NetworkStatCollector::setDaemonBuild(false);
}

// ---- Live: a veth pair in namespaces of the test's own ---------------------------------------

namespace {

using test::kNoCapture;
using test::kNoNamespaces;
constexpr quint16 kServerPort = 8080;
const char* const kServerAddress = "10.78.0.2";

bool run(const QString& program, const QStringList& args) {
    return test::runTool(program, args);
}

bool waitForLine(QProcess& process, const QByteArray& text, int timeoutMs = test::kPatientWaitMs) {
    return test::waitForProcessLine(process, text, timeoutMs);
}

using test::disableIPv6;

} // namespace

// The far end, in a network namespace of its own: once its end of the pair has been moved in,
// it serves a stream of bytes to whoever connects.
OXT_TEST_CHILD(captureServer) {
    // This comes before anything else, so that sockets and interfaces belong to the new namespace.
    // A refusal gets its own exit code, which the test turns into a skip instead of a failure.
    if (::unshare(CLONE_NEWNET) != 0)
        return kNoNamespaces;
    // The parent waits for this word before it moves an interface here by process id; earlier, the
    // id would still name the old namespace. The flush is needed because output to a pipe is
    // buffered.
    std::printf("unshared\n");
    std::fflush(stdout);
    char line[64];
    // The interface oxtp1 does not exist until the parent has created it and written a line. The
    // end of input means that the parent gave up.
    if (!std::fgets(line, sizeof line, stdin))
        return 1;
    disableIPv6();
    if (!run("ip", {"link", "set", "lo", "up"}) ||
        !run("ip", {"address", "add", QString(kServerAddress) + "/24", "dev", "oxtp1"}) ||
        !run("ip", {"link", "set", "oxtp1", "up"}))
        return 1;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kServerPort);
    ::inet_pton(AF_INET, kServerAddress, &address.sin_addr);
    // bind() needs the address to be on an interface already, so it follows the ip calls.
    // "listening" is printed after listen(), when a client can no longer be refused.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0)
        return 1;
    std::printf("listening\n");
    std::fflush(stdout);
    // Writing to a client that has gone would otherwise end the server. With the signal ignored
    // send() fails instead, and the loop goes back to accept() for the next one.
    std::signal(SIGPIPE, SIG_IGN);
    static char chunk[16384];
    std::memset(chunk, 'x', sizeof chunk);
    for (;;) {
        // One client is served until it leaves and others wait in the backlog. The loop has no end
        // of its own: the parent kills the process.
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        // A steady stream, so that every second of the daemon's has bytes to credit.
        while (::send(client, chunk, sizeof chunk, 0) > 0)
            ::usleep(20'000);
        ::close(client);
    }
}

// A process that fetches from the server and reads until it is ended; `args` may name it.
OXT_TEST_CHILD(captureFetcher) {
    // The process list shows this name, and the test looks its row up by it. The kernel keeps at
    // most 15 characters; both names in use have 10.
    const QByteArray name = args.isEmpty() ? QByteArray("oxtfetcher") : args[0].toLatin1();
    ::prctl(PR_SET_NAME, name.constData(), 0, 0, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kServerPort);
    ::inet_pton(AF_INET, kServerAddress, &address.sin_addr);
    static char buffer[65536];
    for (;;) {
        // A new socket for each attempt, with a pause after it, so the fetcher may start before
        // the server can be reached and gets back in after a broken connection.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
        ::close(fd);
        ::usleep(100'000);
    }
}

// In a network and mount namespace of its own: the daemon starts, then a veth pair appears
// whose far end lives in the server's namespace, and a fetcher streams from the server. On
// "recreate" from the test the pair is deleted and made again at once while the fetcher
// streams, and a second fetcher, "oxtrefetch", takes its place; on "drop" the near end is deleted; at
// the end of standard input it all stops. `args` holds the daemon's root folder.
OXT_TEST_CHILD(captureNamespace) {
    if (args.size() != 1)
        return 1;
    if (const int refused = test::enterNearNamespace())
        return refused;

    // Started after this process has entered its namespace, so that the server's own unshare makes
    // a second one, apart from it.
    auto server = test::startChild("captureServer");
    if (!waitForLine(*server, "unshared")) {
        // The exit code can be read only once the process has finished. A refusal is passed on, so
        // that the test can skip.
        server->waitForFinished(5000);
        return server->exitCode() == kNoNamespaces ? kNoNamespaces : 1;
    }

    QProcess daemon;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("OXTAL_DAEMON_BUS", "session");
    environment.insert("OXTAL_ROOT", args[0]);
    // This namespace's interfaces only: no network manager of the machine answers for them.
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
    daemon.setProcessEnvironment(environment);
    // The daemon's error output goes to the test's own, where it can be read when something fails.
    // This process's standard output stays free for the words the test waits for.
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.start(QStringLiteral(OXT_DAEMON_BINARY), {});
    const bool vended = test::waitUntil([] {
        const auto owned =
            QDBusConnection::sessionBus().interface()->isServiceRegistered(daemonServiceName());
        return owned.isValid() && owned.value();
    });
    if (!vended)
        return 2;

    // The pair appears while the daemon runs: its capture must follow the change.
    const QString serverPid = QString::number(server->processId());
    if (!run("ip", {"link", "add", "oxtp0", "type", "veth", "peer", "name", "oxtp1", "netns", serverPid}) ||
        !run("ip", {"address", "add", "10.78.0.1/24", "dev", "oxtp0"}) ||
        !run("ip", {"link", "set", "oxtp0", "up"}))
        return kNoNamespaces;
    // The far end exists in the server's namespace by now, and the server may set it up. The
    // fetcher starts only after it listens.
    server->write("go\n");
    if (!waitForLine(*server, "listening"))
        return 3;
    auto fetcher = test::startChild("captureFetcher");
    std::unique_ptr<QProcess> refetcher;
    std::printf("ready\n");
    std::fflush(stdout);

    char line[64];
    // The test steers this process with one line per command. When it closes the channel fgets()
    // returns null, and the clean-up below runs.
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strncmp(line, "recreate", 8) == 0) {
            // One run of ip: the near end is gone for a few milliseconds, far less than the
            // network collector waits for changes to settle.
            QProcess batch;
            batch.start("ip", {"-batch", "-"});
            batch.write(("link del oxtp0\n"
                         "link add oxtp0 type veth peer name oxtp1 netns " +
                         serverPid +
                         "\n"
                         "address add 10.78.0.1/24 dev oxtp0\n"
                         "link set oxtp0 up\n")
                            .toLatin1());
            // ip reads its commands up to the end of input, so without this it would not exit.
            batch.closeWriteChannel();
            QElapsedTimer gap;
            gap.start();
            if (!batch.waitForFinished(20000) || batch.exitCode() != 0)
                return 4;
            const qint64 ms = gap.elapsed();
            // Deleting one end of a veth pair deletes both, so the new oxtp1 has neither address
            // nor link. It is set up from outside through nsenter, because the server is busy
            // sending and reads no more commands.
            const QString far = "/proc/" + serverPid + "/ns/net";
            if (!run("nsenter", {"--net=" + far, "ip", "address", "add", QString(kServerAddress) + "/24",
                                 "dev", "oxtp1"}) ||
                !run("nsenter", {"--net=" + far, "ip", "link", "set", "oxtp1", "up"}))
                return 4;
            // The server streams to one fetcher at a time.
            fetcher->kill();
            fetcher->waitForFinished();
            refetcher = test::startChild("captureFetcher", {"oxtrefetch"});
            std::printf("recreated\n");
            std::fflush(stdout);
            std::fprintf(stderr, "oxtp0 deleted and made again within %lld ms\n", static_cast<long long>(ms));
        } else if (std::strncmp(line, "drop", 4) == 0) {
            run("ip", {"link", "del", "oxtp0"});
            std::printf("dropped\n");
            std::fflush(stdout);
        }
    }
    // The daemon is asked to stop and given time for an orderly end. The server and the fetchers
    // run endless loops and are simply killed.
    daemon.terminate();
    daemon.waitForFinished(15000);
    fetcher->kill();
    server->kill();
    fetcher->waitForFinished();
    server->waitForFinished();
    if (refetcher) {
        refetcher->kill();
        refetcher->waitForFinished();
    }
    return 0;
}

TEST(PacketCaptureLive, AFetchingProcessShowsItsReceivedBytesEvenAfterItsInterfaceIsMadeAgain) {
    const QString gdbus = QStandardPaths::findExecutable("gdbus");
    if (gdbus.isEmpty() || QStandardPaths::findExecutable("ip").isEmpty())
        GTEST_SKIP() << "needs gdbus and ip";
    // Set before the child is started, so that the child inherits the choice of bus.
    qputenv("OXTAL_DAEMON_BUS", "session");
    test::ScopedHome home;

    auto child = test::startChild("captureNamespace", {home.root()});
    const bool ready = waitForLine(*child, "ready", 60000);
    if (!ready) {
        // The child may still be waiting for a command; the end of its input lets it finish, and
        // its exit code can then be read.
        child->closeWriteChannel();
        child->waitForFinished(30000);
        if (child->exitCode() == kNoNamespaces)
            GTEST_SKIP() << "network namespaces are not permitted here";
        if (child->exitCode() == kNoCapture)
            GTEST_SKIP() << "packet capture is not permitted here";
        FAIL() << "the namespace did not come up: " << child->exitCode();
    }

    // gdbus on the test's private bus, as any client would ask.
    static const QRegularExpression row(
        R"(\{'c': <[^>]*>, 'd': <([^>]*)>, 'm': <[^>]*>, 'name': <'([^']*)'>\})");
    // Kept outside the function below, so that a failed expectation can show the last answer
    // received.
    QString reply;
    // The pattern's first group is the value of 'd', the received bytes, and its second the name.
    // A failed call and an absent process both give 0, so the waits below just ask again.
    auto received = [&](const QString& name) {
        QProcess call;
        call.start(gdbus, {"call", "--session", "--dest", daemonServiceName(), "--object-path",
                           daemonObjectPath(), "--method", daemonInterfaceName() + ".networkProcesses"});
        call.waitForFinished(20000);
        reply = QString::fromUtf8(call.readAllStandardOutput());
        double bytes = 0;
        for (auto it = row.globalMatch(reply); it.hasNext();) {
            const auto match = it.next();
            if (match.captured(2) == name)
                bytes = match.captured(1).toDouble();
        }
        return bytes;
    };
    EXPECT_TRUE(test::waitUntil([&] { return received("oxtfetcher") > 0; }, 60000)) << reply.toStdString();

    const QString logPath = home.root() + "/Library/Logs/OxtalMenusDaemon.log";
    // Read afresh at each call, since the daemon keeps writing to the file; a file that cannot be
    // opened reads as empty.
    auto log = [&] {
        QFile file(logPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // The pair appeared while the daemon ran, and its capture started with the first try.
    EXPECT_FALSE(log().contains("Unable to start listening on interface oxtp0")) << log().toStdString();

    // Deleted and made again under the same name while bytes flow: the capture follows, and a
    // fetcher that only connects afterwards is credited.
    child->write("recreate\n");
    ASSERT_TRUE(waitForLine(*child, "recreated", 60000));
    EXPECT_TRUE(test::waitUntil([&] { return received("oxtrefetch") > 0; }, 60000))
        << reply.toStdString() << log().toStdString();

    // The pair goes away: its capture ends.
    const int ended = log().count(": loop done\n");
    child->write("drop\n");
    EXPECT_TRUE(test::waitUntil([&] { return log().count(": loop done\n") > ended; })) << log().toStdString();

    child->closeWriteChannel();
    ASSERT_TRUE(child->waitForFinished(60000));
    EXPECT_EQ(child->exitCode(), 0);
}

// ---- Live: a flood of small packets ----------------------------------------------------------

OXT_TEST_CHILD(floodSender) {
    return test::floodSenderMain();
}

// The near end of a flood, in namespaces of its own: counts a flood of `args[0]` packets a
// second for `args[1]` seconds and prints the figures.
OXT_TEST_CHILD(floodNamespace) {
    if (args.size() != 2)
        return 1;
    if (const int refused = test::enterNearNamespace())
        return refused;
    auto sender = test::startChild("floodSender");
    if (!waitForLine(*sender, "unshared")) {
        sender->waitForFinished(5000);
        return sender->exitCode() == kNoNamespaces ? kNoNamespaces : 1;
    }
    if (!test::makeFloodPair(sender->processId()))
        return kNoNamespaces;
    sender->write("go\n");
    if (!waitForLine(*sender, "ready"))
        return 2;
    // Installed before the measurement, because the last figure printed is the number of loss
    // messages logged during it.
    CapturedLog log;
    const auto figures = test::measureFlood(*sender, args[0].toInt(), args[1].toInt());
    // The end of its input tells the sender to stop.
    sender->closeWriteChannel();
    sender->waitForFinished(10000);
    if (!figures)
        return 3;
    // A single line of ten fields parted by spaces, the word "figures" included. The test takes
    // them by position, so a change in the order or number has to be made there too.
    std::printf("figures %.0f %.0f %llu %llu %.3f %llu %llu %llu %d\n", figures->credited, figures->expected,
                static_cast<unsigned long long>(figures->sent),
                static_cast<unsigned long long>(figures->received), figures->seconds,
                static_cast<unsigned long long>(figures->counts.overflowed),
                static_cast<unsigned long long>(figures->counts.lost),
                static_cast<unsigned long long>(figures->counts.dropped),
                static_cast<int>(log.contents().count("Not every packet on oxtf0 was counted")));
    std::fflush(stdout);
    return 0;
}

TEST(PacketCaptureLive, AFloodOfSmallPacketsIsCreditedInFullOrLoggedAsALowerBound) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a flood between network namespaces needs root";
    if (QStandardPaths::findExecutable("ip").isEmpty())
        GTEST_SKIP() << "needs ip";
    // 150000 packets a second for 10 seconds, so about 1.5 million are asked for.
    auto child = test::startChild("floodNamespace", {"150000", "10"});
    QByteArray line;
    const bool measured = test::waitForProcessLine(*child, "figures", 90000, &line);
    // Waited for even after success, so that the exit code is valid on the paths below and the
    // child is gone.
    child->waitForFinished(30000);
    if (!measured) {
        if (child->exitCode() == kNoNamespaces)
            GTEST_SKIP() << "network namespaces are not permitted here";
        if (child->exitCode() == kNoCapture)
            GTEST_SKIP() << "packet capture is not permitted here";
        FAIL() << "the flood was not measured: " << child->exitCode();
    }
    const QList<QByteArray> f = line.split(' ');
    ASSERT_EQ(f.size(), 10) << line.toStdString();
    // Positions follow the line printed by the child: 1 credited, 2 expected, 4 received, 5
    // seconds, 6 to 8 the capture's counts and 9 the log messages. Field 3, the number sent, is
    // not used here.
    const double credited = f[1].toDouble(), expected = f[2].toDouble();
    const double seconds = f[5].toDouble();
    const quint64 received = f[4].toULongLong(), overflowed = f[6].toULongLong();
    const quint64 lost = f[7].toULongLong(), dropped = f[8].toULongLong();
    const int logged = f[9].toInt();
    std::printf(
        "flood: %llu packets in %.1f s (%.0f a second), %llu beyond the ring; credited %.0f B of %.0f B "
        "(%+.2f %%); lost %llu, dropped by the kernel %llu\n",
        static_cast<unsigned long long>(received), seconds, double(received) / seconds,
        static_cast<unsigned long long>(overflowed), credited, expected,
        100 * (credited - expected) / expected, static_cast<unsigned long long>(lost),
        static_cast<unsigned long long>(dropped));
    // With nothing expected, a credit of zero would pass the comparisons below and prove nothing.
    ASSERT_GT(expected, 0);
    // Packets beyond the ring do not matter here, since their bytes are still summed per
    // connection; only lost and dropped ones leave the total short. The first branch allows 5 %
    // either way: of 100 MB expected, 95 to 105 may be credited. The second has no lower limit and
    // allows 0.1 % above.
    if (lost == 0 && dropped == 0) {
        // Every packet counted: the figure is the link's.
        EXPECT_NEAR(credited, expected, 0.05 * expected);
        EXPECT_EQ(logged, 0);
    } else {
        // Some went uncounted: the figure may only fall short, and the log says so once.
        EXPECT_LE(credited, expected * 1.001);
        // Once, however many ticks of the flood lost packets.
        EXPECT_EQ(logged, 1);
    }
}
