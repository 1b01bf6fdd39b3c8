// Numbers written with the system's printf formats round as the C library rounds them: from the
// exact binary value, halves to even; QString::asprintf would round halves away from zero.

#include "NumberTexts.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>

using namespace oxt;

TEST(NumberTexts, HalvesRoundAsPrintfRoundsThem) {
    struct Case {
        const char* format;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {"%.0f", 30.5, "30"}, // a sensor at 30.5 °C
        {"%.0f", 31.5, "32"},
        {"%.0f", 0.5, "0"},
        {"%.0f", 1.5, "2"},
        {"%.0f", 2.5, "2"},
        {"%.0f", -0.5, "-0"},
        {"%.0f", -30.5, "-30"},
        {"%.0f", 30.499999, "30"},
        {"%.0f", 30.500001, "31"},
        {"%.0f", 1200.5, "1200"}, // a fan speed
        {"%.0f", 1201.5, "1202"},
        {"%.0f%%", 12.5, "12%"},  // ambient light, a percentage
        {"%.0f ", 799.5, "800 "}, // a clock below 1000 MHz
        {"%.0frpm", 2000.5, "2000rpm"},
        {"%.2f V", 0.125, "0.12 V"}, // exactly a half at two places
        {"%.2f V", 0.375, "0.38 V"},
        {"%.2f", 2.675, "2.67"}, // just below the half in binary
        {"%.1f", 0.25, "0.2"},
        {"%.0f", 1e20, "100000000000000000000"},
        {"%.0f", 0, "0"},
        {"%.0f", std::nan(""), "nan"},
        {"%.0f", INFINITY, "inf"},
        {"no number %.0f here", 7.5, "no number 8 here"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formattedNumber(c.format, c.value), QString::fromLatin1(c.text))
            << c.format << " " << c.value;
    EXPECT_EQ(wholeNumberText(30.5), "30");
    EXPECT_EQ(QString::asprintf("%.0f", 30.5), "31") << "Qt's rounding, which the texts no longer use";
}

// Every quarter from -100 to 100 at no and at one place, and some values between, as printf
// writes them in the C locale (the tests' own).
TEST(NumberTexts, AgreeWithPrintf) {
    ASSERT_STREQ(std::localeconv()->decimal_point, ".");
    for (const char* format : {"%.0f", "%.1f", "%.2f V"}) {
        for (int step = -400; step <= 400; ++step) {
            for (const double value : {step / 4.0, step / 3.0, step * 1.005}) {
                char expected[64];
                std::snprintf(expected, sizeof expected, format, value);
                EXPECT_EQ(formattedNumber(format, value), QString::fromLatin1(expected))
                    << format << " " << value;
            }
        }
    }
}
