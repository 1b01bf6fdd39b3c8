// The update engine's fetches against a server on 127.0.0.1 that drips its reply, one byte each
// 20 seconds of the shared clock: every byte comes well within the time-out, yet the version
// check and the download each end at their own deadline.

#include "TLVHTTPConnection.h"

#include "Clock.h"
#include "UpdateTestSupport.h"
#include "support/TestEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

struct Results : TLVHTTPConnectionDelegate, FileDownloaderDelegate {
    int finished = 0, failed = 0, progress = 0;
    void connectionReadData(TLVHTTPConnection*, const QByteArray&) override {}
    void connectionFinished(TLVHTTPConnection*) override { ++finished; }
    void connectionFailed(TLVHTTPConnection*) override { ++failed; }
    void fileDownloadProgress(FileDownloader*, qint64, qint64) override { ++progress; }
    void fileDownloadFinished(FileDownloader*) override { ++finished; }
    void fileDownloadFailed(FileDownloader*) override { ++failed; }
};

class DrippingServer : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::setSharedClock(std::unique_ptr<Clock>(clock = new ManualClock(1000)));
        server.route("/drip", {200, QByteArray(1000, 'x'), false, -1, true});
    }
    void TearDown() override { Clock::resetSharedClock(); }

    // Drips a byte, waits until the load has it, and lets 20 s pass; until the load ends or
    // `seconds` have passed. Answers the seconds it ran for.
    int dripFor(const UpdateTransfer& load, int seconds) {
        int passed = 0;
        while (passed < seconds && results.failed == 0 && results.finished == 0) {
            const qint64 dripped = server.drip();
            if (!waitUntil([&] { return load.received() == dripped; }))
                return -1;
            clock->advance(20);
            passed += 20;
            // The load's report comes on a later turn.
            waitUntil([&] { return results.failed > 0; }, 50);
        }
        return passed;
    }

    ManualClock* clock = nullptr;
    UpdateServer server;
    Results results;
};

TEST_F(DrippingServer, TheCheckEndsAtItsDeadline) {
    TLVHTTPConnection check(&results, 64 * 1024, 60, 100);
    check.loadURL(QUrl(server.url("/drip")));
    ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }));
    EXPECT_EQ(dripFor(check, 200), 100);
    EXPECT_EQ(results.failed, 1);
    EXPECT_EQ(results.finished, 0);
    EXPECT_LT(check.received(), 1000);
}

TEST_F(DrippingServer, TheDownloadEndsAtItsDeadline) {
    QTemporaryDir folder;
    FileDownloader download(&results, 1 << 20, 60, 140);
    download.downloadURL(QUrl(server.url("/drip")), folder.filePath("update.zip"));
    ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }));
    EXPECT_EQ(dripFor(download, 300), 140);
    EXPECT_EQ(results.failed, 1);
    EXPECT_EQ(results.finished, 0);
    EXPECT_GE(results.progress, 6);
}

} // namespace
