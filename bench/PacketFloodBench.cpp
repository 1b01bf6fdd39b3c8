// The daemon's packet capture against a live flood: small UDP packets over a veth pair between
// two network namespaces of its own, at rising rates, each counted tick by tick by a live
// capture as the daemon counts it and compared with what /proc/net/dev saw. Prints, per rate,
// the packets the link received, how many the ring had no room for, the bytes credited against
// the link's, and what went uncounted; then the highest rate counted exactly (nothing lost or
// dropped, the figure within 0.1 % of the link's). Needs root.
//
//   PacketFloodBench [SECONDS_PER_RATE]

#include "DLog.h"

#include "support/NamespaceFlood.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace OXT_NS;

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--flood-sender") == 0)
        return test::floodSenderMain();
    if (::geteuid() != 0) {
        std::printf(
            "PacketFloodBench needs root (network namespaces and a live capture); nothing measured\n");
        return 0;
    }
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // Before any thread exists: the namespaces are this process's.
    if (const int refused = test::enterNearNamespace()) {
        std::printf("no %s here; nothing measured\n",
                    refused == test::kNoCapture ? "packet capture" : "network namespaces");
        return 0;
    }
    QCoreApplication app(argc, argv);
    std::FILE* quiet = std::fopen("/dev/null", "w");
    setDLogStream(quiet);

    QProcess sender;
    sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sender.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--flood-sender")});
    if (!test::waitForProcessLine(sender, "unshared", 30000) || !test::makeFloodPair(sender.processId())) {
        std::fprintf(stderr, "the far end did not come up\n");
        return 1;
    }
    sender.write("go\n");
    if (!test::waitForProcessLine(sender, "ready", 30000)) {
        std::fprintf(stderr, "the far end did not come up\n");
        return 1;
    }

    std::printf("%10s %12s %12s %16s %16s %9s %10s %10s\n", "asked/s", "received/s", "beyond ring",
                "credited B", "link B", "error", "lost", "dropped");
    double highestExact = 0;
    bool senderBehind = false;
    for (const int rate :
         {50'000, 100'000, 150'000, 200'000, 300'000, 400'000, 600'000, 800'000, 1'000'000}) {
        const auto figures = test::measureFlood(sender, rate, seconds);
        if (!figures) {
            std::fprintf(stderr, "the flood at %d a second was not measured\n", rate);
            break;
        }
        std::printf("%10d %12.0f %12llu %16.0f %16.0f %+8.3f%% %10llu %10llu\n", rate, figures->rate(),
                    static_cast<unsigned long long>(figures->counts.overflowed), figures->credited,
                    figures->expected, 100 * figures->error(),
                    static_cast<unsigned long long>(figures->counts.lost),
                    static_cast<unsigned long long>(figures->counts.dropped));
        std::fflush(stdout);
        const bool exact = !figures->lowerBound() && std::abs(figures->error()) <= 0.001;
        if (exact)
            highestExact = std::max(highestExact, figures->rate());
        senderBehind = figures->rate() < 0.9 * rate;
    }
    std::printf("highest rate counted exactly: %.0f packets a second%s\n", highestExact,
                senderBehind && highestExact > 0
                    ? " (the far end could send no faster: the capture's own limit is higher)"
                    : "");
    sender.closeWriteChannel();
    sender.waitForFinished(10000);
    return 0;
}
