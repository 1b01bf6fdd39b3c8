/*
 * Runs world clock rows through the time module: a test puts a city file and preferences in place,
 * loads the module, and compares the rows with values worked out by hand. That needs a fixed
 * moment and system zone, which the fixture sets before the module is created. A change of the
 * city list after loading reaches the rows through loadClocks(), and a row's times are filled by
 * its update calls before they are read. The check of the shipped city table works on that file
 * alone, without the fixture.
 */
#include "StatInterfaceTimeItem.h"

#include "CalendarStatCollector.h"
#include "CityTables.h"
#include "MoonStatCollector.h"
#include "OXTTimeModule.h"
#include "StatInterfaceTextField.h"
#include "StatInterfaceTime.h"
#include "TimeTestSupport.h"
#include "support/RowTextSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMenu>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// Monday 2012-01-02 10:00:00 UTC.
constexpr double kTenUTC = 1325498400;

// Tokyo (zone 199, Japan), New York (zone 357, USA), a record short of a field, and a city of an
// unknown country.
const char kCities[] = "{1279,\"Tokyo\",-1,112,35.6544,139.7447,199,Asia/Tokyo},"
                       "{1234,\"New York\",-1,229,40.7142,-74.0064,357,America/New_York},"
                       "{1500,\"Broken\",-1,229,40.0,-74.0,357},"
                       "{1600,\"Nowhere\",-1,9999,10.0,10.0,157,x}";

class WorldClockTest : public TimeTest {
protected:
    void SetUp() override {
        TimeTest::SetUp();
        // Seen from UTC-5 (no daylight saving).
        startAt(kTenUTC, QStringLiteral("America/Bogota"));
        writeCities(QByteArray(kCities));
    }
    // The module goes first, while the clock and date utilities it ran with still exist; the base
    // class resets those last. After a test that has unloaded already, unload() finds no module
    // and does nothing.
    void TearDown() override {
        unload();
        MoonStatCollector::cleanupShared();
        CalendarStatCollector::cleanupShared();
        TimeTest::TearDown();
    }
    // Writes UTF-16 behind the byte order mark FF FE, which announces the low byte first. utf16()
    // gives the machine's own order, so the two agree on a little-endian machine. Truncate lets a
    // second call replace the file SetUp() wrote.
    static void writeCities(const QByteArray& utf8) {
        const QString path = StatInterfaceTime::cityFilePath();
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QString text = QString::fromUtf8(utf8);
        file.write("\xFF\xFE", 2);
        file.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    }
    // Preferences and the city file have to be in place by now. A restart needs unload() first,
    // since assigning to module destroys the old one without willUnload(). The reference returned
    // must not be used after unload().
    StatInterfaceTime& load() {
        module = OXTModule::create<OXTTimeModule>(nullptr);
        module->setup();
        return *module->interface();
    }
    void unload() {
        if (module)
            module->willUnload();
        module.reset();
    }
    QStringList names() {
        QStringList list;
        for (const auto& clock : module->interface()->items())
            list << clock->name()->stringValue();
        return list;
    }

    std::unique_ptr<OXTTimeModule> module;
};

TEST_F(WorldClockTest, ACityAtUTCPlus9ReadsNineteenHundred) {
    set("cities", QStringList{"1279"});
    set("WorldClockDisplayMode", QStringList{"HH", ":", "mm", " ", "a"});
    StatInterfaceTime& interface = load();
    ASSERT_EQ(interface.items().size(), 1u);
    StatInterfaceTimeItem& tokyo = *interface.items()[0];
    tokyo.update();
    // HH is the 24-hour form and a still adds the half of the day, hence 19 together with PM.
    EXPECT_EQ(tokyo.time()->stringValue(), "19:00 PM");
    EXPECT_EQ(tokyo.face()->hour(), 19);
    EXPECT_EQ(tokyo.face()->minute(), 0);
    EXPECT_EQ(tokyo.timezone, "Asia/Tokyo");
    // The corrected date shows Tokyo's wall clock in the system zone.
    const LocalFields local =
        OXTDateAndTimeUtilities::sharedUtilities()->fieldsAt(tokyo.correctedDate(kTenUTC));
    // Bogota reads 05:00 at this moment and Tokyo 19:00, so the corrected date has to lie 14 hours
    // later.
    EXPECT_EQ(local.hour, 19);
    // Its sun: rise and set in the morning and the evening, noon at the transit, near midday.
    EXPECT_GT(tokyo.rise, 6 * 3600);
    // Rise, set and noon are seconds since local midnight, so this bound is 7:30.
    EXPECT_LT(tokyo.rise, 7 * 3600 + 1800);
    EXPECT_GT(tokyo.set, 16 * 3600);
    // Tokyo lies 4.74 degrees east of its zone's meridian at 135, which brings the transit 19
    // minutes before twelve; the early January sun runs about four minutes late, giving 11:45.
    EXPECT_NEAR(tokyo.noon, 11 * 3600 + 45 * 60, 15 * 60);
    EXPECT_FALSE(tokyo.value(1)->stringValue().isEmpty());
}

TEST_F(WorldClockTest, NamesTimesAndTheSunAndMoonTimesShowWhole) {
    set("cities", QStringList{"1279", "1234"});
    // A long format, as a user may choose one.
    set("WorldClockDisplayMode",
        QStringList{"EEEE", "', '", "d", "' '", "MMMM", "' '", "yyyy", "', '", "HH", ":", "mm", ":", "ss"});
    StatInterfaceTime& interface = load();
    ASSERT_EQ(interface.items().size(), 2u);
    for (const auto& clock : interface.items()) {
        clock->update();
        clock->updateSoonAndMoon();
    }
    // The texts go in before the layout, as the row width checked below has to come from them.
    test::layOutMenu(interface.menu());
    EXPECT_EQ(interface.items()[0]->time()->stringValue(), "Monday, 2 January 2012, 19:00:00");
    EXPECT_GT(interface.items()[0]->menuItem()->defaultWidget()->width(), 237)
        << "the long time asks for more";
    for (const auto& clock : interface.items()) {
        EXPECT_TRUE(showsWhole(clock->name())) << clock->name()->stringValue().toStdString();
        EXPECT_TRUE(showsWhole(clock->time())) << clock->time()->stringValue().toStdString();
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(showsWhole(clock->value(i)));
    }
}

// Reykjavik on 16 June 2026: the sun rises at 2:56 and sets only after the day's end (the 15th's
// sunset was before midnight); solar noon is still the transit, at 13:28, not the sunrise.
// Longyearbyen's polar day shows as such.
TEST_F(WorldClockTest, SolarNoonIsTheTransitAlsoOnADayWithoutASunset) {
    startAt(1781611200, QStringLiteral("Atlantic/Reykjavik")); // 2026-06-16 12:00 UTC
    writeCities("{1265,\"Reykjavik\",-1,107,64.1500,-21.8500,194,Atlantic/Reykjavik},"
                "{1188,\"Longyearbyen\",-1,196,78.2233,15.6469,322,Arctic/Longyearbyen}");
    set("cities", QStringList{"1265", "1188"});
    set("WorldClockDisplayMode", QStringList{"HH", ":", "mm"});
    StatInterfaceTime& interface = load();
    ASSERT_EQ(interface.items().size(), 2u);
    // The sun's texts come from updateSoonAndMoon(), so update() is not needed here. The values
    // stand in the order rise, noon, set.
    const auto texts = [](StatInterfaceTimeItem& row) {
        row.updateSoonAndMoon();
        return QStringList{row.value(0)->stringValue(), row.value(1)->stringValue(),
                           row.value(2)->stringValue()};
    };
    // Iceland keeps UTC, and 21.85 degrees west puts the sun 87 minutes behind it, so the transit
    // falls shortly before 13:28.
    EXPECT_EQ(texts(*interface.items()[0]), (QStringList{"02:56", "13:28", "No Set"}));
    EXPECT_EQ(texts(*interface.items()[1]), (QStringList{"Always Up", "Always Up", "Always Up"}));
}

// The city file that ships: every city's country is the one of its own zone's region (ICU's
// data, which the file is not made from), and cities whose time zone's reference point lies off
// the town sit at the town, as published (to 0.1 degree).
TEST(ShippedCityFile, CountriesAndPlacesAreTheCitysOwn) {
    const QString text = readCityFile(QStringLiteral(OXT_FIXTURES_DIR "/../../resources/cities.txt"));
    // The cut below drops the first and last character unseen, so they must be the outer braces.
    // Splitting at },{ then leaves each record without braces.
    ASSERT_TRUE(text.startsWith(QLatin1Char('{')) && text.endsWith(QLatin1Char('}')));
    // The table's spellings of the countries ICU names otherwise.
    const QHash<QString, QString> spellings{
        {"Bosnia & Herzegovina", "Bosnia and Herzegovina"},
        {"Congo - Kinshasa", "Democratic Republic of the Congo"},
        {"Congo - Brazzaville", "Republic of the Congo"},
        {"Côte d’Ivoire", "Ivory Coast"},
        {"Cape Verde", "Cape Verde"},
        {"Czechia", "Czech"},
        {"United Kingdom", "UK"},
        {"United States", "USA"},
        {"North Macedonia", "Macedonia"},
        {"Palestinian Territories", "Palestinian Territory"},
        {"Eswatini", "Swaziland"},
        {"Timor-Leste", "East Timor"},
        {"Türkiye", "Turkey"},
        {"Vatican City", "Vatican"},
        {"Hong Kong SAR China", "Hong Kong"},
        {"Macao SAR China", "Macao"},
        {"Myanmar (Burma)", "Myanmar"},
        {"Åland Islands", "Aland Islands"},
        {"Réunion", "Reunion"},
        {"Curaçao", ""},
        {"Cocos (Keeling) Islands", "Cocos Islands"},
        {"Falkland Islands", "Falkland Islands"},
        {"São Tomé & Príncipe", "Sao Tome and Principe"},
        {"U.S. Outlying Islands", "United States Minor Outlying Islands"},
        {"St. Barthélemy", "Saint Barthélemy"},
        {"Syria", "Syrian Arab Republic"},
        {"Russia", "Russian Federation"},
        {"Micronesia", "Micronesia"},
        {"St. Vincent & Grenadines", "Saint Vincent and the Grenadines"},
        {"South Georgia & South Sandwich Islands", "South Georgia and the South Sandwich Islands"},
        {"Pitcairn Islands", "Pitcairn"},
    };
    // Turns ICU's English name into the table's. A listed spelling is taken as it is; other names
    // get the two general replacements, so "Trinidad & Tobago" becomes "Trinidad and Tobago".
    const auto tableName = [&](QString name) {
        if (spellings.contains(name))
            return spellings.value(name);
        name.replace(QStringLiteral("St. "), QStringLiteral("Saint "))
            .replace(QStringLiteral(" & "), QStringLiteral(" and "));
        return name;
    };
    QHash<QString, CityRecord> byName;
    int checked = 0;
    for (const QString& body : text.mid(1, text.size() - 2).split(QStringLiteral("},{"))) {
        const std::optional<CityRecord> city = cityRecordFromText(body);
        ASSERT_TRUE(city.has_value()) << qPrintable(body);
        // Filled before the skip further down, so a city without a region to compare can still be
        // found by name.
        byName.insert(city->name, *city);
        const QString zone = timezoneWithID(city->timezone);
        // Made anew for each city: ICU calls return at once when handed a status that already
        // holds a failure.
        UErrorCode status = U_ZERO_ERROR;
        char region[8] = {};
        icu::TimeZone::getRegion(icu::UnicodeString::fromUTF8(zone.toStdString()), region, sizeof region,
                                 status);
        // 001 is ICU's region for the whole world, given for zones such as UTC that belong to no
        // country.
        if (U_FAILURE(status) || QLatin1String(region) == QLatin1String("001") ||
            QLatin1String(region) == QLatin1String("AQ"))
            continue; // no country (Antarctica's stations carry their own)
        icu::UnicodeString display;
        // A region without a language is enough for the country's name: Asia/Tokyo gives JP, and
        // JP gives Japan.
        icu::Locale("", region).getDisplayCountry(icu::Locale::getEnglish(), display);
        std::string english;
        // toUTF8String() appends, so the string has to start empty for each city.
        display.toUTF8String(english);
        EXPECT_EQ(countryWithID(city->country).toStdString(),
                  tableName(QString::fromStdString(english)).toStdString())
            << qPrintable(city->name) << " (" << qPrintable(zone) << ", " << region << ")";
        ++checked;
    }
    // Skipped cities are not counted. Without this bound the test would pass even if ICU knew none
    // of the zones.
    EXPECT_GT(checked, 350);

    struct Place {
        const char* row;
        const char* country;
        double latitude, longitude; // published
    };
    const Place places[] = {
        {"Pago Pago", "American Samoa", -14.279, -170.701},
        {"Apia", "Samoa", -13.833, -171.767},
        {"Longyearbyen", "Svalbard and Jan Mayen", 78.223, 15.627},
        {"Reykjavik", "Iceland", 64.146, -21.942},
        {"London", "UK", 51.507, -0.128},
        {"Kampala", "Uganda", 0.314, 32.581},
        {"Majuro", "Marshall Islands", 7.09, 171.38},
        {"Aqtau", "Kazakhstan", 43.65, 51.16},
        {"Bahrain", "Bahrain", 26.228, 50.586}, // the zone named for its country stands for Manama
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.row);
        // Asked first because operator[] on this QHash would insert a default record for a missing
        // name.
        ASSERT_TRUE(byName.contains(QString::fromUtf8(p.row)));
        const CityRecord& city = byName[QString::fromUtf8(p.row)];
        EXPECT_EQ(countryWithID(city.country), QString::fromUtf8(p.country));
        EXPECT_NEAR(city.latitude, p.latitude, 0.1);
        EXPECT_NEAR(city.longitude, p.longitude, 0.1);
    }
}

TEST_F(WorldClockTest, RowsFollowTheListAndKeepItsOrderAcrossARestart) {
    set("cities", QStringList{"1234", "1500", "1279", "42"});
    load();
    // A record short of a field and an id the file lacks get no row.
    EXPECT_EQ(names(), QStringList({"New York, USA", "Tokyo, Japan"}));
    set("cities", QStringList{"1279", "1234"});
    // The rows were built from the old list; this call makes them follow the new one. The restart
    // below has to arrive at the same order from the preferences alone.
    module->interface()->loadClocks();
    EXPECT_EQ(names(), QStringList({"Tokyo, Japan", "New York, USA"}));
    unload();
    load();
    EXPECT_EQ(names(), QStringList({"Tokyo, Japan", "New York, USA"}));
    // A city dropped from the list loses its row; an unknown country shows the name alone.
    set("cities", QStringList{"1600"});
    module->interface()->loadClocks();
    EXPECT_EQ(names(), QStringList({"Nowhere"}));
}

TEST_F(WorldClockTest, AMissingCityFileLeavesTheRowsAsTheyWere) {
    set("cities", QStringList{"1279"});
    load();
    ASSERT_EQ(names(), QStringList({"Tokyo, Japan"}));
    QFile::remove(StatInterfaceTime::cityFilePath());
    set("cities", QStringList{"1279", "1234"});
    // The list now asks for two cities with no table to look them up in: the old row has to stay
    // and New York must not appear.
    module->interface()->loadClocks();
    EXPECT_EQ(names(), QStringList({"Tokyo, Japan"}));
}

TEST_F(WorldClockTest, TheFacesHands) {
    StatInterfaceClockFace face;
    // The fifteen seconds move the second hand only. Counted in the minute hand too, they would
    // put it at 0.026 radians, far outside the tolerance.
    face.setTime(3, 0, 15);
    EXPECT_NEAR(face.hourAngle(), M_PI / 2, 1e-5);   // pointing right
    EXPECT_NEAR(face.minuteAngle(), 0, 1e-5);        // up
    EXPECT_NEAR(face.secondAngle(), M_PI / 2, 1e-5); // right
    face.setTime(15, 30, 0);
    // The hour wraps round the twelve-hour dial and the minutes push the hand on: 15:30 is 3.5
    // hours, at pi/6 each.
    EXPECT_NEAR(face.hourAngle(), 3.5 * M_PI / 6, 1e-5); // halfway between three and four
}

} // namespace
