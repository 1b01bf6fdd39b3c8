#pragma once

// The disk menus and the bar on the fixture machines of tests/fixtures/disks: the inventory and
// the space collector fed from a copy of the tree (one pass taken), the resource bundle staged.

#include "Classes/StatCollectors/DiskTestSupport.h"
#include "OXTSmartStatusFetcher.h"
#include "support/MenuExtraTestSupport.h"

namespace oxt::test {

class DiskMenuFixture : public DiskFixture {
protected:
    ScopedHome home;
    void SetUp() override {
        DiskFixture::SetUp();
        stageResourceBundle(home);
        OXTPreferences::resetSharedPrefs();
    }
    void TearDown() override {
        OXTSmartStatusFetcher::cleanupShared();
        DiskFixture::TearDown();
    }
    // The machine's volumes measured once.
    DisksStatCollector* measure(const QString& tree) {
        useMachine(tree);
        startInventory();
        DisksStatCollector* space = DisksStatCollector::sharedDiskCollector();
        space->updateStats();
        EXPECT_TRUE(waitUntil([space] { return !space->passRunning(); }));
        return space;
    }
    static void set(const QString& key, const QVariant& value) {
        OXTPreferences::sharedPrefs()->setObject(value, key);
    }
    // A drive of the activity collector whose current rates are `read` and `write` bytes per
    // second (three samples a second apart).
    static DiskActivityStatCollectorItem* driveWithRates(const QString& key, const QString& bsd, double read,
                                                         double write) {
        auto* item = DiskActivityStatCollector::sharedDiskActivityCollector()->createWithUUID(key, bsd);
        const double base = 1000;
        item->addSampleWithRead(base, base, 10, 10, 100, 1);
        item->addSampleWithRead(base + 1, base + 1, 11, 11, 101, 2);
        item->addSampleWithRead(base + 1 + read, base + 1 + write, 12, 12, 102, 3);
        return item;
    }
};

} // namespace oxt::test
