#include "KeyedArchive.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace oxt;

TEST(KeyedArchive, ColoursRoundTripInEverySpace) {
    const ArchivedColor colors[] = {
        ArchivedColor::deviceRGB(29 / 255.0, 28 / 255.0, 29 / 255.0),
        ArchivedColor::calibratedRGB(1, 0.5, 0, 0.25),
        ArchivedColor::calibratedWhite(1, 0.5),
        ArchivedColor::deviceWhite(0.2),
        ArchivedColor::named("redColor"),
        ArchivedColor::named("grayColor"),
    };
    for (const auto& c : colors) {
        const auto back = unarchiveColor(archiveColor(c));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c);
    }
}
