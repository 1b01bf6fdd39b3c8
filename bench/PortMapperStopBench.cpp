// How long stopping the router port-mapping coordinator takes with a lookup in flight: the
// menu extra waits that long when it unloads or quits. A device of our own on 127.0.0.1 drips
// its description a byte every 10 s (the lookup's own bounds are five minutes here), or nobody
// answers the discovery; the coordinator is stopped once the lookup is under way. Prints the
// median and the longest of the stops.

#include "PortMapper.h"

#include "support/RouterDevices.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace OXT_NS;

namespace {

PortMapperSettings slowLookup(quint16 ssdpPort) {
    PortMapperSettings settings;
    settings.natpmpGateway = QStringLiteral("none");
    settings.ssdpAddress = QStringLiteral("127.0.0.1");
    settings.ssdpPort = ssdpPort;
    settings.discoveryDelayMs = 300'000;
    settings.httpTimeout = 300;
    settings.upnpTimeout = 300;
    return settings;
}

template <typename F> bool waitFor(F&& done) {
    for (int i = 0; i < 30'000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s median %7.3f ms, longest %7.3f ms (%zu stops)\n", what, ms[ms.size() / 2], ms.back(),
                ms.size());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    constexpr int kRounds = 20;
    std::vector<double> reading, searching;
    for (int round = 0; round < kRounds; ++round) {
        test::DeviceServer drip(test::Device::Drip);
        test::SsdpResponder responder({drip.url("/rootDesc.xml")});
        auto mapper = std::make_unique<PortMapper>(slowLookup(responder.port()));
        mapper->start();
        if (!waitFor([&] { return drip.connections() == 1; }))
            return 1;
        QElapsedTimer stop;
        stop.start();
        mapper.reset();
        reading.push_back(stop.nsecsElapsed() / 1e6);

        test::SsdpResponder silent({});
        auto quiet = std::make_unique<PortMapper>(slowLookup(silent.port()));
        quiet->start();
        if (!waitFor([&] { return silent.searches() >= 1; }))
            return 1;
        stop.restart();
        quiet.reset();
        searching.push_back(stop.nsecsElapsed() / 1e6);
    }
    report("stop while reading a description:", reading);
    report("stop while searching:", searching);
    return 0;
}
