// The model tables as built into the program: every model, its facts and its rows, the oddities
// the tables hold on purpose, and the reading of the table files.

#include "platforms/PlatformCatalogue.h"
#include "platforms/PlatformModels.h"

#include <QMetaType>
#include <QSet>

#include <gtest/gtest.h>

#include <map>

using namespace oxt;

namespace {

// Read once and kept for the whole run, which is why model() can hand out references into it.
const std::vector<PlatformModelEntry>& builtIn() {
    static const std::vector<PlatformModelEntry> models = builtInPlatformModels();
    return models;
}

// Letter case counts in the comparison. An unknown identifier records a failure and yields an
// empty entry, so the caller runs on without a null check. ASSERT macros are no choice here, as
// they need a function that returns void.
const PlatformModelEntry& model(const QString& identifier) {
    for (const PlatformModelEntry& entry : builtIn())
        if (entry.identifier == identifier)
            return entry;
    ADD_FAILURE() << "no model " << identifier.toStdString();
    // Static because it is returned by reference; a local one would be gone by the time the caller
    // reads it.
    static const PlatformModelEntry none;
    return none;
}

// Keeps table order and repeated keys. The tests that cut out slices by position and the one that
// counts repeats depend on both.
QStringList keysOf(const QString& identifier) {
    QStringList keys;
    for (const QVariant& row : model(identifier).supportedSensors)
        keys << row.toMap().value("key").toString();
    return keys;
}

// The first row with the key, as the collector takes it.
QVariantMap row(const QString& identifier, const QString& key) {
    for (const QVariant& row : model(identifier).supportedSensors)
        if (row.toMap().value("key") == key)
            return row.toMap();
    // The empty map returned next reads as 0 for both limits, so a test expecting zeros would pass
    // on a missing row were it not for this recorded failure.
    ADD_FAILURE() << identifier.toStdString() << " has no row " << key.toStdString();
    return {};
}

struct Limits {
    double low;
    double high;
};

// Turns whole and fractional limits alike into doubles, so a test on the stored number kind has to
// look at the row itself.
Limits limitsOf(const QVariantMap& row) {
    return {row.value("low").toDouble(), row.value("high").toDouble()};
}

// Goes by length alone: sensor keys have four characters, so any other length is a fan. Fans named
// "OUT0" to "OUT6" have four as well and are not recognised, so this can tell whether a table has
// fans but not count them.
bool isFanRow(const QVariantMap& row) {
    return row.value("key").toString().size() != 4;
}

// Listed in the order of the tables, since the test compares the two position by position. A count
// covers sensor and fan rows together.
const std::vector<std::pair<QString, int>> kRowCounts = {
    {"iMac4,1", 19},       {"iMac5,1", 19},       {"iMac5,2", 19},        {"iMac6,1", 23},
    {"iMac7,1", 19},       {"iMac8,1", 23},       {"iMac9,1", 18},        {"iMac10,1", 22},
    {"iMac11,1", 22},      {"iMac11,2", 29},      {"iMac11,3", 29},       {"iMac12,1", 37},
    {"iMac12,2", 37},      {"iMac13,1", 9},       {"iMac13,2", 12},       {"MacBook1,1", 21},
    {"MacBook2,1", 16},    {"MacBook3,1", 18},    {"MacBook4,1", 18},     {"MacBook5,1", 18},
    {"MacBook5,2", 18},    {"MacBook6,1", 20},    {"MacBook7,1", 20},     {"MacBookAir1,1", 19},
    {"MacBookAir2,1", 20}, {"MacBookAir3,1", 19}, {"MacBookAir3,2", 20},  {"MacBookAir4,1", 31},
    {"MacBookAir4,2", 31}, {"MacBookAir5,1", 28}, {"MacBookAir5,2", 26},  {"MacBookPro1,1", 31},
    {"MacBookPro1,2", 31}, {"MacBookPro2,1", 24}, {"MacBookPro2,2", 24},  {"MacBookPro3,1", 24},
    {"MacBookPro4,1", 27}, {"MacBookPro5,1", 32}, {"MacBookPro5,2", 32},  {"MacBookPro5,3", 32},
    {"MacBookPro5,4", 28}, {"MacBookPro5,5", 13}, {"MacBookPro6,1", 31},  {"MacBookPro6,2", 32},
    {"MacBookPro7,1", 21}, {"MacBookPro8,1", 26}, {"MacBookPro8,2", 34},  {"MacBookPro8,3", 28},
    {"MacBookPro9,1", 31}, {"MacBookPro9,2", 23}, {"MacBookPro10,1", 31}, {"MacBookPro10,2", 22},
    {"Macmini1,1", 15},    {"Macmini2,1", 10},    {"Macmini3,1", 19},     {"Macmini4,1", 22},
    {"Macmini5,1", 23},    {"Macmini5,2", 30},    {"Macmini5,3", 23},     {"Macmini6,1", 23},
    {"Macmini6,2", 23},    {"Xserve1,1", 55},     {"Xserve2,1", 49},      {"Xserve3,1", 45},
    {"MacPro1,1", 45},     {"MacPro2,1", 47},     {"MacPro3,1", 51},      {"MacPro4,1", 94},
    {"MacPro5,1", 73},
};

} // namespace

TEST(PlatformModels, EveryModelWithItsRowCount) {
    // Fatal on purpose: the loop uses one index for both lists and would read past the end of
    // kRowCounts if there were more models than expected.
    ASSERT_EQ(builtIn().size(), 69u);
    int total = 0;
    for (size_t i = 0; i < builtIn().size(); ++i) {
        const PlatformModelEntry& entry = builtIn()[i];
        SCOPED_TRACE(entry.identifier.toStdString());
        EXPECT_EQ(entry.identifier, kRowCounts[i].first);
        EXPECT_EQ(entry.supportedSensors.size(), kRowCounts[i].second);
        total += int(entry.supportedSensors.size());
        // A QVariantMap sorts its keys, so the names are expected in alphabetical order however
        // the row was built. Comparing the whole list also rules out a fifth field.
        for (const QVariant& r : entry.supportedSensors)
            EXPECT_EQ(r.toMap().keys(), QStringList({"high", "key", "low", "name"}));
    }
    // A second check on the sum: whoever changes a table has to change its count above and this
    // total too.
    EXPECT_EQ(total, 1904);
}

// A default key missing from its own table would point at a sensor the table does not describe, so
// each one is looked up there.
TEST(PlatformModels, DefaultKeysAreRowsOfTheirOwnTable) {
    for (const PlatformModelEntry& entry : builtIn()) {
        SCOPED_TRACE(entry.identifier.toStdString());
        ASSERT_FALSE(entry.defaultSensorKeys.isEmpty());
        const QStringList keys = keysOf(entry.identifier);
        for (const QString& key : entry.defaultSensorKeys)
            EXPECT_TRUE(keys.contains(key)) << key.toStdString();
        // A catalogue model passes on the list of its entry unchanged, even where it holds several
        // keys, as for "Xserve1,1" below.
        EXPECT_EQ(PlatformCatalogueModel(entry).defaultSensorKeys(), entry.defaultSensorKeys);
    }
    EXPECT_EQ(model("Xserve1,1").defaultSensorKeys, QStringList({"TC0C", "TC1C", "TC2C", "TC3C"}));
    EXPECT_EQ(model("Xserve3,1").defaultSensorKeys, QStringList({"TC0C", "TC2C"}));
    EXPECT_EQ(model("MacPro5,1").defaultSensorKeys, QStringList({"TCAD", "TCBD"}));
    EXPECT_EQ(model("MacBookPro10,2").defaultSensorKeys, QStringList({"TC0P"}));
}

TEST(PlatformModels, FactsOfTheEntries) {
    struct Case {
        const char* identifier;
        const char* name;
        float screen;
        double memory;
        qint64 slotCount;
        const char* icon;
    };
    // Zero stands for a fact the entry does not give, such as the screen of a "Macmini6,2" or all
    // three numbers of "Xserve2,1".
    const Case cases[] = {
        {"iMac10,1", "iMac", 21.5f, 8192, 4, "imac-unibody.png"},
        {"iMac13,1", "iMac", 21, 32768, 4, "imac-unibody.png"},
        {"MacBook5,2", "MacBook", 13, 4096, 2, "macbook-unibody-plastic.png"},
        {"MacBookAir3,1", "MacBook Air", 11, 4096, 0, "macbookair.png"},
        {"MacBookPro10,2", "MacBook Pro", 13, 8192, 0, "macbookpro-retina-display.png"},
        {"Macmini6,2", "Mac Mini", 0, 16384, 2, "macmini-unibody-no-optical.png"},
        {"Xserve2,1", "Xserve", 0, 0, 0, "xserve.png"},
        {"MacPro1,1", "Mac Pro", 0, 16384, 8, "macpro.png"},
    };
    for (const Case& c : cases) {
        const PlatformModelEntry& entry = model(c.identifier);
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(entry.name, c.name);
        // Exact comparison of floats works because these sizes, 21.5 included, have an exact
        // binary form.
        EXPECT_EQ(entry.screenSize, c.screen);
        EXPECT_EQ(entry.maximumMemory, c.memory);
        EXPECT_EQ(entry.memorySlots, c.slotCount);
        EXPECT_EQ(entry.icon, c.icon);
    }
    // The catalogue finds an entry by its identifier exactly, letter case included.
    ASSERT_NE(platformCatalogueEntry("MacBookPro5,3"), nullptr);
    // Compares the catalogue in use with the tables read by builtIn(), so it also fails if another
    // test left its own catalogue behind.
    EXPECT_EQ(platformCatalogueEntry("MacBookPro5,3")->supportedSensors,
              model("MacBookPro5,3").supportedSensors);
    EXPECT_EQ(platformCatalogueEntry("macbookpro5,3"), nullptr);
}

TEST(PlatformModels, RepeatedKeyKeepsBothRowsAndTheFirstIsTaken) {
    const QVariantList rows = model("Macmini5,2").supportedSensors;
    // Positions count from 0, so the key stands in the eighth and the twelfth row. The two differ
    // in their upper limit, 33 and 20, which shows below that the lookup stops at the first.
    EXPECT_EQ(rows[7].toMap().value("key"), "IN0R");
    EXPECT_EQ(rows[11].toMap().value("key"), "IN0R");
    EXPECT_EQ(rows[11].toMap().value("high").toDouble(), 20);
    EXPECT_EQ(row("Macmini5,2", "IN0R").value("high").toDouble(), 33);
    // Nowhere else does a key stand twice in one table.
    for (const PlatformModelEntry& entry : builtIn()) {
        const QStringList keys = keysOf(entry.identifier);
        // Rows minus distinct keys: one key standing twice gives 1, and standing three times would
        // give 2, so the expected 1 admits a single extra row.
        const qsizetype repeats = keys.size() - QSet<QString>(keys.begin(), keys.end()).size();
        EXPECT_EQ(repeats, entry.identifier == "Macmini5,2" ? 1 : 0) << entry.identifier.toStdString();
    }
}

TEST(PlatformModels, EmptyNamesStayEmpty) {
    for (const char* key : {"IHDC", "IPBR", "IM0C"}) {
        const QVariantMap r = row("MacBookPro9,2", key);
        // Needed beside the next check, because a missing field would also read as an empty
        // string.
        EXPECT_TRUE(r.contains("name"));
        EXPECT_EQ(r.value("name").toString(), QString()) << key;
    }
    EXPECT_EQ(limitsOf(row("MacBookPro9,2", "IHDC")).high, 1.6);
}

TEST(PlatformModels, FourCharacterFanIdentifiersStandAmongTheFans) {
    for (const char* identifier : {"Xserve1,1", "Xserve2,1", "Xserve3,1"}) {
        const QStringList keys = keysOf(identifier);
        // The last 18 rows are the fans. They are taken by position, since isFanRow() would turn
        // down the four-character ones; of these 18, positions 7 to 13 are the outlets.
        const QStringList fans = keys.mid(keys.size() - 18);
        EXPECT_EQ(fans.mid(7, 7), QStringList({"OUT0", "OUT1", "OUT2", "OUT3", "OUT4", "OUT5", "OUT6"}))
            << identifier;
        EXPECT_EQ(row(identifier, "OUT3").value("name"), "CPU 4 Outlet");
    }
    EXPECT_EQ(limitsOf(row("Xserve1,1", "OUT0")).low, 2968);
    EXPECT_EQ(limitsOf(row("Xserve2,1", "OUT6")).high, 12952);
    EXPECT_EQ(limitsOf(row("Xserve3,1", "OUT0")).high, 17308);
}

TEST(PlatformModels, FanRowsWithoutRangeAndModelsWithoutFanRows) {
    // These fan rows must exist, or row() records a failure, but they carry no range: both limits
    // are 0.
    for (const char* identifier : {"iMac4,1", "iMac5,1", "iMac5,2", "iMac6,1"})
        for (const char* fan : {"CPU_MEM", "HDD", "ODD"}) {
            const Limits limits = limitsOf(row(identifier, fan));
            EXPECT_TRUE(limits.low == 0 && limits.high == 0) << identifier << " " << fan;
        }
    // iMac7,1's CPU fan row is keyed "CPU" and named "CPU_MEM"; only the key matches a fan.
    EXPECT_EQ(row("iMac7,1", "CPU").value("name"), "CPU_MEM");
    EXPECT_FALSE(keysOf("iMac7,1").contains("CPU_MEM"));

    for (const char* identifier : {"iMac13,1", "iMac13,2"})
        for (const QVariant& r : model(identifier).supportedSensors)
            EXPECT_FALSE(isFanRow(r.toMap())) << identifier;
    int withoutFans = 0;
    // Adds 1 for each table in which no key looks like a fan's. With the two models checked just
    // above, a total of 2 means that there are no others. The Xserves are not counted, because
    // they also have shorter fan keys such as "IN0".
    for (const PlatformModelEntry& entry : builtIn())
        withoutFans += std::none_of(entry.supportedSensors.begin(), entry.supportedSensors.end(),
                                    [](const QVariant& r) { return isFanRow(r.toMap()); });
    EXPECT_EQ(withoutFans, 2);
}

TEST(PlatformModels, LimitsKeepTheirNumberKind) {
    struct Case {
        const char* identifier;
        const char* key;
        QMetaType::Type low;
        QMetaType::Type high;
    };
    // Low and high may be of different kinds within one row: "VN0C" of "MacBookAir5,1" has a whole
    // low and a fractional high, and "ICAB" of "MacPro5,1" the reverse.
    const Case cases[] = {
        {"MacBookAir5,1", "VN0C", QMetaType::Int, QMetaType::Double},
        {"MacBookAir5,1", "TPCD", QMetaType::Int, QMetaType::Int},
        {"MacBookAir5,1", "PCPT", QMetaType::Int, QMetaType::Double},
        {"MacBookAir5,1", "PCPC", QMetaType::Int, QMetaType::Double},
        {"MacBookAir5,1", "TC0D", QMetaType::Double, QMetaType::Double},
        {"MacBookAir5,2", "VN0C", QMetaType::Int, QMetaType::Double},
        {"MacBookAir5,2", "TPCD", QMetaType::Int, QMetaType::Int},
        {"MacBookAir5,2", "IB0R", QMetaType::Double, QMetaType::Double},
        {"MacBookAir4,2", "VC1R", QMetaType::Double, QMetaType::Double},
        {"MacBookAir1,1", "Exhaust", QMetaType::Int, QMetaType::Int},
        {"MacBook1,1", "TC0D", QMetaType::Double, QMetaType::Double},
        {"MacBook7,1", "Exhaust", QMetaType::Int, QMetaType::Int},
        {"MacPro5,1", "VN0C", QMetaType::Double, QMetaType::Double},
        {"MacPro5,1", "ICAB", QMetaType::Double, QMetaType::Int},
    };
    for (const Case& c : cases) {
        const QVariantMap r = row(c.identifier, c.key);
        // The type is compared and not the value, because 0 and 0.0 are equal as numbers and would
        // hide a change of kind.
        EXPECT_EQ(r.value("low").typeId(), c.low) << c.identifier << " " << c.key;
        EXPECT_EQ(r.value("high").typeId(), c.high) << c.identifier << " " << c.key;
    }
    EXPECT_FALSE(keysOf("MacBookAir5,2").contains("PCPT"));
}

TEST(PlatformModels, XserveFansHaveTheHighestLimits) {
    // Starting from 0, rows with a high of 0 are collected at first, and the first positive limit
    // throws them out again.
    double highest = 0;
    QSet<QString> where;
    for (const PlatformModelEntry& entry : builtIn())
        for (const QVariant& r : entry.supportedSensors) {
            const double high = r.toMap().value("high").toDouble();
            if (high > highest)
                where.clear(), highest = high;
            // Not an else branch: after a new maximum is set, the row that brought it has to enter
            // the emptied set too. Later rows with the same limit join it.
            if (high == highest)
                where.insert(entry.identifier + " " + r.toMap().value("key").toString());
        }
    EXPECT_EQ(highest, 18000);
    EXPECT_EQ(where, QSet<QString>({"Xserve3,1 IN0", "Xserve3,1 IN1", "Xserve3,1 IN2", "Xserve3,1 IN3",
                                    "Xserve3,1 IN4", "Xserve3,1 IN5", "Xserve3,1 IN6"}));
    // No Xserve sensor row (all but the eighteen fans) has a range.
    for (const char* identifier : {"Xserve1,1", "Xserve2,1", "Xserve3,1"}) {
        const QVariantList rows = model(identifier).supportedSensors;
        // Leaves off the fans at the end: for "Xserve1,1", 55 rows less 18 fans leave 37 sensor
        // rows to check.
        for (const QVariant& r : rows.mid(0, rows.size() - 18))
            EXPECT_EQ(limitsOf(r.toMap()).high, 0) << identifier;
    }
}

TEST(PlatformModels, NamesAndKeysAsSpelt) {
    struct Case {
        const char* identifier;
        const char* key;
        const char* name;
    };
    // Names belong to a model, not to a key: "IN0R" is rail 1 on "MacBook3,1" but rail 0 on
    // "MacBook4,1". In "Macmini4,1", "TM0P" and "Tm0P" are two sensors of one table, so folding
    // letter case anywhere would mix them up.
    const Case cases[] = {
        {"MacBookAir2,1", "TN0D", "MCD Die"},
        {"MacBookAir2,1", "VN0C", "MPU Core"},
        {"MacBookAir3,2", "VN0C", "MPU VCore"},
        {"MacBookAir5,2", "IB0R", "Charger Rail"},
        {"MacBookAir4,1", "IB0r", "Charger Rail"},
        {"MacBook3,1", "IN0R", "Northbridge Rail 1"},
        {"MacBook4,1", "IN0R", "Northbridge Rail 0"},
        {"MacBook4,1", "IN1R", "Northbridge Rail 1"},
        {"iMac13,2", "TG0d", "GPU Die"},
        {"iMac12,2", "TA0P", "Incoming Air"},
        {"Macmini1,1", "Master", "Master"},
        {"Macmini4,1", "TM0P", "Memory"},
        {"Macmini4,1", "Tm0P", "MLB Center"},
        {"MacPro5,1", "TCAC", "CPU A, Core 0 Relative to ProcHot"},
        {"MacPro4,1", "TCAC", "CPU A, Relative to ProcHot"},
        {"Xserve3,1", "TA0S", "PCIE Slot 1 Ambient"},
    };
    for (const Case& c : cases) {
        const QVariantMap r = row(c.identifier, c.key);
        EXPECT_EQ(r.value("name").toString(), c.name) << c.identifier << " " << c.key;
        EXPECT_EQ(r.value("key").toString(), c.key);
    }
    // Keys that differ only in letter case are other keys.
    EXPECT_FALSE(keysOf("iMac13,2").contains("TG0D"));
    EXPECT_TRUE(keysOf("iMac13,1").contains("TC0p") && !keysOf("iMac13,1").contains("TC0P"));
}

TEST(PlatformModels, ModelsThatRepeatAnotherDifferOnlyWhereTheySay) {
    // Each pair is a model and the one whose rows it repeats. Two of them repeat "MacBookPro2,1",
    // so the origin cannot serve as the map's key.
    const std::map<QString, QString> same = {
        {"iMac5,2", "iMac5,1"},
        {"MacBook5,2", "MacBook5,1"},
        {"MacBookPro1,2", "MacBookPro1,1"},
        {"MacBookPro2,2", "MacBookPro2,1"},
        {"MacBookPro3,1", "MacBookPro2,1"},
        {"MacBookPro5,2", "MacBookPro5,1"},
    };
    for (const auto& [derived, origin] : same)
        EXPECT_EQ(model(derived).supportedSensors, model(origin).supportedSensors) << derived.toStdString();

    EXPECT_EQ(keysOf("iMac6,1").mid(16, 4), QStringList({"Tp0P", "TG0P", "TG0H", "TC0H"}));
    // From here on, single values that set a model apart from a near relative: the same fan key
    // ends at 2100 here and at 4000 on "iMac10,1".
    EXPECT_EQ(limitsOf(row("iMac11,1", "CPU")).high, 2100);
    EXPECT_EQ(limitsOf(row("iMac10,1", "CPU")).high, 4000);
    EXPECT_EQ(limitsOf(row("MacBookPro5,3", "Leftside")).high, 6200);
    EXPECT_EQ(limitsOf(row("MacBookPro5,1", "Leftside")).high, 6000);
    EXPECT_EQ(limitsOf(row("Macmini6,2", "IC0C")).high, 94);
    EXPECT_EQ(limitsOf(row("MacBookAir4,2", "VC1R")).high, 0);
    EXPECT_EQ(limitsOf(row("Xserve2,1", "IN0")).high, 16100);
    EXPECT_EQ(limitsOf(row("Xserve2,1", "PS0IN")).high, 13900);
    EXPECT_FALSE(keysOf("Xserve2,1").contains("TG0P"));
}

TEST(PlatformModels, TableFilesThatDoNotHoldTogetherAreRefused) {
    const QString models = "# comment\nA1,1\tA\t13\t2048\t2\ta.png\tTA0P\nB1,1\tB\t0\t0.5\t0\tb.png\t\n";
    const QString sensors = "A1,1\t1\tTA0P\tAmbient\t0\t0.5\n\nB1,1\t1\tFan\t\t1200\t6000\n";
    QString error;
    const auto parsed = parsePlatformModels(models, sensors, &error);
    // Fatal, because the lines below dereference the result. The message says what the parser
    // objected to.
    ASSERT_TRUE(parsed) << error.toStdString();
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ((*parsed)[0].supportedSensors, QVariantList({supportedSensorEntry("TA0P", "Ambient", 0, 0.5)}));
    // An empty last cell gives no keys at all, not a list with one empty key.
    EXPECT_TRUE((*parsed)[1].defaultSensorKeys.isEmpty());
    EXPECT_EQ((*parsed)[1].maximumMemory, 0.5);

    struct Case {
        QString models;
        QString sensors;
        const char* error;
    };
    // Row numbers run separately for each model, so a row 2 for "A1,1" may follow the rows of
    // "B1,1", but 3 leaves a gap and 1 repeats. "1e3" is refused although it could be read as
    // 1000. Missing rows show only once all lines are read, so that message has no line number.
    const Case cases[] = {
        {models, sensors + "A1,1\t3\tTC0D\tCPU\t0\t0\n", "sensors.txt:4: row 3 of A1,1 where row 2 belongs"},
        {models, sensors + "A1,1\t1\tTC0D\tCPU\t0\t0\n", "sensors.txt:4: row 1 of A1,1 where row 2 belongs"},
        {models, sensors + "C1,1\t1\tTC0D\tCPU\t0\t0\n", "sensors.txt:4: no model \"C1,1\""},
        {models, sensors + "A1,1\t2\tTC0D\tCPU\t0\t1e3\n", "sensors.txt:4: a limit that is no number"},
        {models, sensors + "A1,1\t2\tTC0D\tCPU\t0\n", "sensors.txt:4: 5 cells, not 6"},
        {models, "A1,1\t1\tTA0P\tAmbient\t0\t0\n", "sensors.txt: no rows for B1,1"},
        {models + "A1,1\tA\t13\t2048\t2\ta.png\tTA0P\n", sensors,
         "models.txt:4: identifier \"A1,1\" empty or repeated"},
        {"A1,1\tA\twide\t2048\t2\ta.png\tTA0P\n", sensors,
         "models.txt:1: a screen size, memory or slot count that is no number"},
        {"# none\n", sensors, "models.txt: no models"},
    };
    for (const Case& c : cases) {
        // Emptied each time, so that a message left from the case before cannot pass for this
        // one's.
        error.clear();
        EXPECT_FALSE(parsePlatformModels(c.models, c.sensors, &error));
        EXPECT_EQ(error, c.error);
    }
}
