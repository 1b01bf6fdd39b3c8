// One system root for every Linux backing: OXTAL_SYSROOT moves the processor, memory, graphics
// and power-supply readers and the SMC key store together (each backing takes its root folder on
// first use, so this program sets the variable before any of them runs).

#include "GraphicsInfo.h"
#include "MemoryStats.h"
#include "Paths.h"
#include "PowerSources.h"
#include "ProcessorStats.h"
#include "SMC.h"

#include "support/SMCTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace oxt;
using oxt::test::fixturePath;
using oxt::test::ScopedSysRoot;

TEST(SystemRoot, KernelPathsAreResolvedBelowTheSystemRoot) {
    struct Case {
        const char* root; // nullptr: unset
        const char* path;
        const char* resolved;
    };
    const Case cases[] = {
        {nullptr, "/proc", "/proc"},
        {"", "/sys/class/hwmon", "/sys/class/hwmon"},
        {"/machines/laptop", "/proc", "/machines/laptop/proc"},
        {"/machines/laptop//", "/sys/class/power_supply", "/machines/laptop/sys/class/power_supply"},
        {"/machines/laptop", "/", "/machines/laptop/"},
        {"/machines/laptop", "smc-keys", "/machines/laptop/smc-keys"},
    };
    for (const Case& c : cases) {
        std::optional<ScopedSysRoot> root;
        if (c.root)
            root.emplace(QString::fromLatin1(c.root));
        else
            qunsetenv("OXTAL_SYSROOT");
        EXPECT_EQ(resolveSystemPath(QString::fromLatin1(c.path)), QString::fromLatin1(c.resolved)) << c.path;
    }
}

TEST(SystemRoot, EveryBackingReadsTheFixtureMachine) {
    const QString laptop = fixturePath("machines/laptop");
    ScopedSysRoot root(laptop);

    EXPECT_EQ(processorStatsRoot(), laptop + "/proc");
    QByteArray stat;
    EXPECT_TRUE(readProcFile("stat", stat));
    EXPECT_TRUE(stat.startsWith("cpu "));

    EXPECT_EQ(MemoryStats::sharedMemoryStats()->root(), laptop + "/");
    EXPECT_TRUE(MemoryStats::sharedMemoryStats()->read());

    EXPECT_EQ(graphicsSources().sys, laptop + "/sys");
    EXPECT_EQ(readGraphicsDevices().size(), 1u);

    LinuxPowerSources power;
    QStringList supplies;
    for (const PowerSupply& supply : power.supplies())
        supplies << supply.name;
    EXPECT_EQ(supplies, (QStringList{"AC", "BAT0", "hid-a1b2c3d4e5f6-battery", "ups0"}));

    EXPECT_TRUE(SMCServiceExists("AppleSMC"));
}
