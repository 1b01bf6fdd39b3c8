/*
 * Checks the network sets kept in the system's preferences property list, and the dial-up domain
 * stored beside them. Each test has its own temporary home, so it starts without any file and
 * writes what it needs below that root. Sets are listed by identifier and switched by a path of
 * the form /Sets/ and identifier.
 */
#include "NetworkSets.h"

#include "PropertyList.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// A path as the code under test sees it; writeFile places it below the temporary home.
const QString kPreferences = "/Library/Preferences/SystemConfiguration/preferences.plist";

} // namespace

TEST(NetworkSets, WithoutTheFileThereIsOneSet) {
    ScopedHome home;
    const auto sets = networkSets();
    ASSERT_EQ(sets.size(), 1u);
    // The single set given without a file is also the current one, so callers find a current set
    // in the list.
    EXPECT_EQ(currentNetworkSet(), sets[0].identifier);
    EXPECT_FALSE(setCurrentNetworkSet("/Sets/" + sets[0].identifier)) << "no file, no set to switch to";
}

TEST(NetworkSets, SetsTheirNamesAndSwitchingBetweenThem) {
    ScopedHome home;
    const QVariantMap stored{
        {"CurrentSet", "/Sets/1234-ABCD"},
        {"Sets", QVariantMap{{"1234-ABCD", QVariantMap{{"UserDefinedName", "Home"}}},
                             {"9F00-0001", QVariantMap{{"UserDefinedName", "Office"}}}}},
    };
    home.writeFile(kPreferences, propertyListData(stored));
    const auto sets = networkSets();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].name.toStdString(), "Home");
    EXPECT_EQ(sets[1].name.toStdString(), "Office");
    EXPECT_EQ(currentNetworkSet().toStdString(), "1234-ABCD");

    EXPECT_TRUE(setCurrentNetworkSet("/Sets/9F00-0001"));
    EXPECT_EQ(currentNetworkSet().toStdString(), "9F00-0001");
    // The switch takes only the full path of a known set: the bare identifier is refused even
    // though that set exists. A refused switch leaves the stored choice alone, as the check after
    // the loop shows.
    for (const char* bad : {"/Sets/unknown", "9F00-0001", "/Sets/../1234-ABCD", ""})
        EXPECT_FALSE(setCurrentNetworkSet(bad)) << bad;
    EXPECT_EQ(currentNetworkSet().toStdString(), "9F00-0001");
}

TEST(NetworkSets, TheDialUpDomainIsWrittenAndReadWhole) {
    ScopedHome home;
    EXPECT_TRUE(dialUpDomain().isEmpty());
    const QVariantMap domain{
        {"D-vpn", QVariantList{QVariantMap{
                      {"UserDefinedName", "Work"}, {"UniqueIdentifier", "C1"}, {"ConnectByDefault", true}}}}};
    ASSERT_TRUE(writeDialUpDomain(domain));
    // The map comes back equal with its nested list and its boolean, so value types survive the
    // writing.
    EXPECT_EQ(dialUpDomain(), domain);
}
