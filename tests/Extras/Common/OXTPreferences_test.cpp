/*
 * Runs OXTPreferences against real files in a temporary home: lookup through cache, stored file
 * and defaults, the readers that build colours, fonts, images and text attributes, writing, change
 * notifications, migration and damaged or unwritable files. Most tests use make(), which writes a
 * marked file before it creates the store, then change the file or the store and compare the two.
 * Two resets are kept apart throughout: resetPrefs reads the file again and leaves cached colours
 * alone, while resetValueForKey drops what is cached under one key.
 */
#include "OXTPreferences.h"

#include "Clock.h"
#include "KeyedArchive.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "PropertyList.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <gtest/gtest.h>

#include <thread>
#include <tuple>

using namespace oxt;

namespace {

::testing::AssertionResult sameColor(const QColor& actual, const QColor& expected) {
    // About half of one 8-bit step (1/255 is about 0.0039): rounding passes, one full step fails.
    const float tolerance = 0.002f;
    if (std::abs(actual.redF() - expected.redF()) < tolerance &&
        std::abs(actual.greenF() - expected.greenF()) < tolerance &&
        std::abs(actual.blueF() - expected.blueF()) < tolerance &&
        std::abs(actual.alphaF() - expected.alphaF()) < tolerance)
        return ::testing::AssertionSuccess();
    // The names are rounded to 8 bits per channel, so a narrow miss can print the same name twice.
    return ::testing::AssertionFailure() << "colour " << actual.name(QColor::HexArgb).toStdString()
                                         << " is not " << expected.name(QColor::HexArgb).toStdString();
}

QColor rgb(double r, double g, double b, double a = 1) {
    return QColor::fromRgbF(r, g, b, a);
}
QColor white(double w, double a = 1) {
    return QColor::fromRgbF(w, w, w, a);
}

// The "~" is expanded by resolvePath, so the path has to be resolved after the home folder of the
// test is in place.
const QString kEarlier = QStringLiteral("~/Library/Preferences/com.Corbish.OxtalMenusPreferences.plist");
// This path and the next are used only through resolvePath, never opened as they stand.
const QString kBundleResources =
    QStringLiteral("/Library/Application Support/Oxtal Menus 4/OxtalMenus.bundle/Contents/Resources/");
const QString kNetworkResources =
    QStringLiteral("/System/Library/PreferencePanes/Network.prefpane/Contents/Resources/");

class Prefs : public ::testing::Test {
protected:
    test::ScopedHome home;

    void writeStored(const QVariantMap& values) {
        // A failed assertion leaves only this helper; the calling test carries on.
        ASSERT_TRUE(writePropertyList(OXTPreferences::storedFilePath(), values));
    }
    QVariantMap readStored() { return readPropertyListDictionary(OXTPreferences::storedFilePath()); }
    // A store as a process creates it; the marker keeps the migration out of tests of other things.
    std::unique_ptr<OXTPreferences> make(QVariantMap stored = {}) {
        // Overwrites any marker the caller passed. The file must be complete before the
        // constructor runs, since that is when it is read.
        stored.insert("migrated4.0", true);
        writeStored(stored);
        return std::make_unique<OXTPreferences>();
    }
    // Written in the format its name gives, or in `format`.
    void writeImage(const QString& systemPath, const char* format = nullptr) {
        // Unequal sides let a size check notice swapped dimensions, and the solid colour gives the
        // pixel check a known value.
        QImage image(4, 3, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const QString path = resolvePath(systemPath);
        makeParentFolder(path);
        ASSERT_TRUE(image.save(path, format));
    }
};

TEST_F(Prefs, SharedStoreIsKeptUntilReplacedOrReset) {
    // An earlier test may have left a shared store that read another home folder.
    OXTPreferences::resetSharedPrefs();
    OXTPreferences* first = OXTPreferences::sharedPrefs();
    EXPECT_EQ(OXTPreferences::sharedPrefs(), first);

    auto replacement = std::make_unique<OXTPreferences>();
    // Taken before the move, which leaves the unique_ptr empty.
    OXTPreferences* replaced = replacement.get();
    OXTPreferences::setSharedPrefs(std::move(replacement));
    EXPECT_EQ(OXTPreferences::sharedPrefs(), replaced);
    // Keeps a store tied to this temporary home from reaching later tests.
    OXTPreferences::resetSharedPrefs();
}

TEST_F(Prefs, LayersAnswerCacheThenStoredThenDefaults) {
    // The stored 10 differs from the default 13 that the font sizes share, so a reading shows
    // which layer it came from.
    auto prefs = make({{"CPUFontSize", 10}, {"CPUPercentageColor", archiveColor(rgb(1, 0, 0))}});

    EXPECT_EQ(prefs->integerForKey("CPUFontSize"), 10);    // stored
    EXPECT_EQ(prefs->integerForKey("MemoryFontSize"), 13); // default
    EXPECT_FLOAT_EQ(prefs->floatForKey("MenubarGraphOpacity"), 0.5f);
    EXPECT_TRUE(prefs->boolForKey("MemoryShowUFLabel"));

    // Neither layer: nothing, and the typed readers give their zeros.
    EXPECT_FALSE(prefs->objectForKey("CombinedMenubarDisplayMode").isValid());
    EXPECT_FALSE(prefs->boolForKey("NoSuchKey"));
    EXPECT_EQ(prefs->integerForKey("NoSuchKey"), 0);
    EXPECT_EQ(prefs->floatForKey("NoSuchKey"), 0.0f);

    // A resolved colour sits in the cache, above the archived data of the file.
    EXPECT_EQ(prefs->objectForKey("CPUPercentageColor").typeId(), QMetaType::QByteArray);
    ASSERT_TRUE(prefs->colorForKey("CPUPercentageColor"));
    EXPECT_EQ(prefs->objectForKey("CPUPercentageColor").typeId(), QMetaType::QColor);
}

TEST_F(Prefs, CachedColoursStayUntilTheirKeyIsReset) {
    auto prefs = make({{"CPUPercentageColor", archiveColor(rgb(1, 0, 0))}});

    // Absent everywhere: black, and cached like any colour.
    ASSERT_TRUE(prefs->colorForKey("SomeUnsetColor"));
    EXPECT_TRUE(sameColor(*prefs->colorForKey("SomeUnsetColor"), Qt::black));
    EXPECT_TRUE(sameColor(*prefs->colorForKey("CPUPercentageColor"), rgb(1, 0, 0)));

    // These two writes reach the file layer only. The cached black and red lie above it, so even
    // reading the file again with resetPrefs does not bring out the green and the blue.
    prefs->setObject(archiveColor(rgb(0, 1, 0)), "SomeUnsetColor");
    prefs->setObject(archiveColor(rgb(0, 0, 1)), "CPUPercentageColor");
    prefs->resetPrefs();
    EXPECT_TRUE(sameColor(*prefs->colorForKey("SomeUnsetColor"), Qt::black));
    EXPECT_TRUE(sameColor(*prefs->colorForKey("CPUPercentageColor"), rgb(1, 0, 0)));

    prefs->resetValueForKey("SomeUnsetColor");
    // A null key must not be taken as "all keys": the cached red has to survive it.
    prefs->resetValueForKey(QString()); // drops nothing
    EXPECT_TRUE(sameColor(*prefs->colorForKey("SomeUnsetColor"), rgb(0, 1, 0)));
    EXPECT_TRUE(sameColor(*prefs->colorForKey("CPUPercentageColor"), rgb(1, 0, 0)));
    prefs->resetValueForKey("CPUPercentageColor");
    EXPECT_TRUE(sameColor(*prefs->colorForKey("CPUPercentageColor"), rgb(0, 0, 1)));
}

// For the plain reader, undecodable and absent differ: colorForKey gives nothing for the first and
// black for the second. shadowColorForKey turns both into the same opaque light grey.
TEST_F(Prefs, UndecodableColoursGiveNothingAndShadowsFallBackToWhite) {
    auto prefs = make({{"CPUPercentageColor", "red"},
                       {"CPUShadowColor", 7},
                       {"MemoryShadowColor", archiveColor(rgb(0, 0, 1, 0.5))}});

    // The stored value wins over the default even when it cannot be decoded.
    EXPECT_FALSE(prefs->colorForKey("CPUPercentageColor"));
    // The failed decoding leaves the raw text in view, so a value corrected later is not hidden by
    // a cached failure.
    EXPECT_EQ(prefs->objectForKey("CPUPercentageColor"), QVariant("red")); // not cached

    const QColor fallback = white(0.9, 1.0);
    EXPECT_TRUE(sameColor(prefs->shadowColorForKey("CPUShadowColor"), fallback));
    EXPECT_TRUE(sameColor(prefs->shadowColorForKey("DiskShadowColorU"), fallback)); // no default
    // Unlike a failed colorForKey, the fallback is cached as a colour under the key.
    EXPECT_EQ(prefs->objectForKey("DiskShadowColorU").typeId(), QMetaType::QColor);
    EXPECT_TRUE(sameColor(prefs->shadowColorForKey("MemoryShadowColor"), rgb(0, 0, 1, 0.5)));
    // A default that decodes is used with its own alpha; the fallback does not replace it.
    EXPECT_TRUE(sameColor(prefs->shadowColorForKey("NetworkTxShadowColor"), white(1, 0.5)));
}

TEST_F(Prefs, SkinColoursByIndexAndSet) {
    // Each skin has a first and a second colour, and two routes must agree on them: index 3 and 4
    // of colorWithOveride, and skinColor with false and true. A skin number outside 0 to 7,
    // negative ones included, gives the colours of skin 0.
    struct Case {
        int skin;
        QColor first, second;
    } cases[] = {
        {0, rgb(0, 108 / 255., 190 / 255.), rgb(0, 153 / 255., 253 / 255.)},
        {1, rgb(1, 126 / 255., 0), rgb(242 / 255., 0, 28 / 255.)},
        {2, rgb(95 / 255., 111 / 255., 143 / 255.), rgb(111 / 255., 124 / 255., 148 / 255.)},
        {3, rgb(100 / 255., 180 / 255., 3 / 255.), rgb(146 / 255., 209 / 255., 0)},
        {4, rgb(217 / 255., 37 / 255., 202 / 255.), rgb(1, 63 / 255., 239 / 255.)},
        {5, rgb(0.532, 0.115, 0.727), rgb(0.259, 0.06, 0.422)},
        {6, rgb(0.825, 0.158, 0.132), rgb(0.725, 0.119, 0.116)},
        {7, rgb(0, 0, 0, 0.85), rgb(0, 0, 0, 0.85)},
        // Past the table: the first set.
        {8, rgb(0, 108 / 255., 190 / 255.), rgb(0, 153 / 255., 253 / 255.)},
        {-1, rgb(0, 108 / 255., 190 / 255.), rgb(0, 153 / 255., 253 / 255.)},
        {1000000, rgb(0, 108 / 255., 190 / 255.), rgb(0, 153 / 255., 253 / 255.)},
    };
    for (const Case& c : cases) {
        // The custom switch has to be off, because a custom colour would be returned before the
        // index is looked at.
        auto prefs = make({{"skinColor", c.skin}, {"CPUUseCustomGraphColors", false}});
        SCOPED_TRACE(c.skin);
        EXPECT_TRUE(sameColor(
            prefs->colorWithOveride("CPUUseCustomGraphColors", "CPUUserGraphColor", 3, false, false),
            c.first));
        EXPECT_TRUE(sameColor(
            prefs->colorWithOveride("CPUUseCustomGraphColors", "CPUUserGraphColor", 4, false, false),
            c.second));
        EXPECT_TRUE(sameColor(prefs->skinColor(false), c.first));
        EXPECT_TRUE(sameColor(prefs->skinColor(true), c.second));
    }
}

TEST_F(Prefs, OverrideColourRules) {
    const QColor custom = rgb(0.2, 0.4, 0.6);
    // Rules in order: mono together with down gives white, whatever the switch. Next, an empty
    // switch key or a switch that is on gives the custom colour. What remains goes by index: 0 to
    // 2 are fixed colours, 3 and 4 come from the skin, and others are black. Down without mono has
    // no effect, as the row for index 2 shows.
    struct Case {
        const char* name;
        bool customOn;
        QString overrideKey;
        qint32 index;
        bool mono, down;
        QColor expected;
    } cases[] = {
        {"mono and down", true, "CPUUseCustomGraphColors", 0, true, true, Qt::white},
        {"mono and down, switch off", false, "CPUUseCustomGraphColors", 3, true, true, Qt::white},
        {"mono, not down", true, "CPUUseCustomGraphColors", 0, true, false, custom},
        {"index 0", false, "CPUUseCustomGraphColors", 0, false, false, rgb(0, 0.584, 0.859)},
        {"index 1", false, "CPUUseCustomGraphColors", 1, false, false, rgb(1, 0.165, 0.165)},
        {"index 2", false, "CPUUseCustomGraphColors", 2, false, true, white(0.424)},
        {"index 3", false, "CPUUseCustomGraphColors", 3, false, false,
         rgb(217 / 255., 37 / 255., 202 / 255.)},
        {"index 4", false, "CPUUseCustomGraphColors", 4, false, false, rgb(1, 63 / 255., 239 / 255.)},
        {"other index", false, "CPUUseCustomGraphColors", 5, false, false, Qt::black},
        {"switch on", true, "CPUUseCustomGraphColors", 0, false, false, custom},
        {"no switch", false, "", 0, false, false, custom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Skin 4 differs from the fallback skin 0, so indexes 3 and 4 prove that the stored skin
        // number is used.
        auto prefs = make({{"skinColor", 4},
                           {"CPUUseCustomGraphColors", c.customOn},
                           {"CPUUserGraphColor", archiveColor(custom)}});
        EXPECT_TRUE(
            sameColor(prefs->colorWithOveride(c.overrideKey, "CPUUserGraphColor", c.index, c.mono, c.down),
                      c.expected));
    }
}

TEST_F(Prefs, FontSizesAndOffsets) {
    // Sizes 8 to 16 are used as they are and anything else becomes 13. The offset moves against
    // the size: 8 gives 3, 10 and 11 give 1, 12 to 14 give 0 and 16 gives -2. It follows the size
    // actually used, so 17 becomes 13 and its offset is 0.
    struct Case {
        QVariant stored;
        int pixels;
        float offset;
    } cases[] =
        {
            {7, 13, 0},  {8, 8, 3},   {9, 9, 2},           {10, 10, 1},  {11, 11, 1},
            {12, 12, 0}, {13, 13, 0}, {14, 14, 0},         {15, 15, -1}, {16, 16, -2},
            {17, 13, 0}, {-3, 13, 0}, {QVariant(), 13, 0}, // the key has no value: size 0
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        // This key has no default either, so the invalid case is really absent: it reads as 0,
        // which is outside the range and ends at 13.
        auto prefs = make(c.stored.isValid() ? QVariantMap{{"TestFontSize", c.stored}} : QVariantMap{});
        const QFont font = prefs->fontSize("TestFontSize");
        EXPECT_EQ(font.pixelSize(), c.pixels);
        EXPECT_FALSE(font.bold());
        EXPECT_EQ(prefs->offsetForFont("TestFontSize"), c.offset);
    }
}

TEST_F(Prefs, ImagesComeFromTheSharedBundleAndAreCachedByName) {
    // The image is written before the store is created, because the bundle is looked up at that
    // moment; a bundle that appears later is not picked up.
    writeImage(kBundleResources + "menubar-oxtal.tiff");
    auto prefs = make();

    const QImage image = prefs->imageNamed("menubar-oxtal.tiff");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(4, 3));
    // The cache key is the image name with a prefix, which keeps images apart from settings of the
    // same name.
    EXPECT_EQ(prefs->objectForKey("image_menubar-oxtal.tiff").typeId(), QMetaType::QImage);
    QFile::remove(resolvePath(kBundleResources + "menubar-oxtal.tiff"));
    EXPECT_FALSE(prefs->imageNamed("menubar-oxtal.tiff").isNull()); // served from the cache

    // A missing image is not cached: it is found once it appears.
    EXPECT_TRUE(prefs->imageNamed("later.tiff").isNull());
    EXPECT_FALSE(prefs->objectForKey("image_later.tiff").isValid());
    // This works without a new store because the bundle folder was already there when the store
    // was created; only the file is new.
    writeImage(kBundleResources + "later.tiff");
    EXPECT_FALSE(prefs->imageNamed("later.tiff").isNull());
}

// The built artwork keeps the names the system looks up but holds PNG data; an image that
// really is what its name says reads as well.
TEST_F(Prefs, ImagesAreReadByWhatTheFileHolds) {
    // The first case has a name that contradicts its contents and the last has no suffix at all,
    // so neither can be read by trusting the name.
    const struct {
        const char* name;
        const char* format;
    } cases[] = {{"png-data.tiff", "PNG"}, {"tiff-data.tiff", "TIFF"}, {"png-data-bare", "PNG"}};
    for (const auto& c : cases)
        writeImage(kBundleResources + c.name, c.format);
    auto prefs = make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = prefs->imageNamed(c.name);
        // A null image has size 0 by 0, so this also stops the test before a pixel is read from an
        // image that failed to load.
        ASSERT_EQ(image.size(), QSize(4, 3));
        EXPECT_EQ(image.pixelColor(2, 1), QColor(Qt::red));
    }
}

TEST_F(Prefs, WithoutTheBundleEveryImageIsNull) {
    auto prefs = make();
    writeImage(kBundleResources + "menubar-oxtal.tiff"); // installed after the store opened it
    // The bundle is not searched for again on a later call, unlike the network pane in the next
    // test.
    EXPECT_TRUE(prefs->imageNamed("menubar-oxtal.tiff").isNull());
    EXPECT_TRUE(prefs->imageNamed("").isNull());
}

TEST_F(Prefs, NetworkIconsComeFromTheNetworkPane) {
    auto prefs = make();
    // Asked before the folder exists, to show that the miss is not remembered: the same store
    // finds the icon once it has been written.
    EXPECT_TRUE(prefs->networkIconNamed("Ethernet.tiff").isNull());
    EXPECT_FALSE(prefs->objectForKey("networkicon_Ethernet.tiff").isValid());

    writeImage(kNetworkResources + "Ethernet.tiff");
    EXPECT_FALSE(prefs->networkIconNamed("Ethernet.tiff").isNull());
    EXPECT_EQ(prefs->objectForKey("networkicon_Ethernet.tiff").typeId(), QMetaType::QImage);
}

TEST_F(Prefs, GeneralTextAttributesAreBuiltOnceAndCached) {
    auto prefs = make({{"CPUFontSize", 10},
                       {"ShadowOn", true},
                       {"ShadowOff", false},
                       {"CPUPercentageColor", archiveColor(rgb(1, 0, 0))},
                       {"CPUShadowColor", archiveColor(rgb(0, 0, 1))}});

    // This form takes the font from a size key and aligns left unless told otherwise.
    const OXTTextAttributes on = prefs->textAttributesWithKey(
        "OnAttributes", "CPUFontSize", "CPUPercentageColor", "ShadowOn", "CPUShadowColor");
    EXPECT_EQ(on.font.pixelSize(), 10);
    EXPECT_TRUE(sameColor(on.color, rgb(1, 0, 0)));
    EXPECT_EQ(on.alignment, Qt::Alignment(Qt::AlignLeft));
    ASSERT_TRUE(on.shadow);
    EXPECT_EQ(on.shadow->offset, QPointF(0, -1));
    EXPECT_TRUE(sameColor(on.shadow->color, rgb(0, 0, 1)));

    // A switch that is off does not remove the shadow. It gives one without offset in a fixed
    // light grey, and the shadow colour passed in is not used. "kSelectedTextColor" stands for
    // white here without being stored.
    const OXTTextAttributes off = prefs->textAttributesWithKey(
        "OffAttributes", "CPUFontSize", "kSelectedTextColor", "ShadowOff", "CPUShadowColor");
    EXPECT_TRUE(sameColor(off.color, Qt::white));
    ASSERT_TRUE(off.shadow);
    EXPECT_EQ(off.shadow->offset, QPointF(0, 0));
    EXPECT_TRUE(sameColor(off.shadow->color, white(0.7, 0.9)));

    // An empty switch key is what leaves the shadow out. The font passed in is used in place of
    // one built from the size key.
    const OXTTextAttributes none =
        prefs->textAttributesWithKey("NoShadow", "CPUFontSize", QFont("DejaVu Sans", 20),
                                     "CPUPercentageColor", "", "CPUShadowColor", Qt::AlignRight);
    EXPECT_FALSE(none.shadow);
    EXPECT_EQ(none.font.family(), QString("DejaVu Sans"));
    EXPECT_EQ(none.alignment, Qt::Alignment(Qt::AlignRight));

    // Cached under the attribute key: later settings change nothing until the key is reset.
    prefs->setInteger(15, "CPUFontSize");
    EXPECT_EQ(prefs->textAttributesWithKey("OnAttributes", "CPUFontSize", "CPUPercentageColor", "ShadowOn",
                                           "CPUShadowColor"),
              on);
    EXPECT_EQ(prefs->objectForKey("OnAttributes").value<OXTTextAttributes>(), on);
    // Dropping the cached entry is what lets the next call see the new size.
    prefs->resetValueForKey("OnAttributes");
    EXPECT_EQ(prefs
                  ->textAttributesWithKey("OnAttributes", "CPUFontSize", "CPUPercentageColor", "ShadowOn",
                                          "CPUShadowColor")
                  .font.pixelSize(),
              15);
}

TEST_F(Prefs, PercentageSmallAndStackedText) {
    auto prefs = make({{"CPUFontSize", 11},
                       {"CPUPercentageColor", archiveColor(rgb(1, 0, 0))},
                       {"CPUShadowColor", archiveColor(rgb(0, 0, 1))},
                       {"ClearShadow", archiveColor(rgb(0, 0, 1, 0))},
                       {"BrokenColor", "not a colour"}});
    // The builders leave their result in the cache under their first argument, and it is read back
    // from there. A missing entry would give default attributes instead of an error, so the checks
    // compare concrete values.
    auto attributes = [&](const char* key) { return prefs->objectForKey(key).value<OXTTextAttributes>(); };

    // The three builders differ in font and alignment: this one takes its size from a key and is
    // regular and centred, smallText is 9 pixels, bold and right aligned, and stackedText is 9
    // pixels and bold with no alignment set.
    prefs->percentageText("Percentage", "CPUFontSize", "CPUPercentageColor", "CPUShadowColor");
    EXPECT_EQ(attributes("Percentage").font.pixelSize(), 11);
    EXPECT_FALSE(attributes("Percentage").font.bold());
    EXPECT_EQ(attributes("Percentage").alignment, Qt::Alignment(Qt::AlignHCenter));
    EXPECT_TRUE(sameColor(attributes("Percentage").color, rgb(1, 0, 0)));
    ASSERT_TRUE(attributes("Percentage").shadow);
    EXPECT_EQ(attributes("Percentage").shadow->offset, QPointF(0, -1));
    EXPECT_TRUE(sameColor(attributes("Percentage").shadow->color, rgb(0, 0, 1)));

    // The empty shadow key means no shadow at all.
    prefs->smallText("Small", "kSelectedTextColor", "");
    EXPECT_EQ(attributes("Small").font.pixelSize(), 9);
    EXPECT_TRUE(attributes("Small").font.bold());
    EXPECT_EQ(attributes("Small").alignment, Qt::Alignment(Qt::AlignRight));
    EXPECT_TRUE(sameColor(attributes("Small").color, Qt::white));
    EXPECT_FALSE(attributes("Small").shadow);

    prefs->stackedText("Stacked", "CPUPercentageColor", "ClearShadow");
    EXPECT_EQ(attributes("Stacked").font.pixelSize(), 9);
    EXPECT_TRUE(attributes("Stacked").font.bold());
    EXPECT_FALSE(attributes("Stacked").alignment);
    EXPECT_FALSE(attributes("Stacked").shadow); // a transparent shadow is left out

    // An undecodable colour draws black rather than losing the attributes.
    prefs->smallText("Broken", "BrokenColor", "NoSuchShadow");
    EXPECT_TRUE(sameColor(attributes("Broken").color, Qt::black));
    // A shadow key that is found nowhere still gives a shadow, in the light grey fallback; only an
    // empty key or a transparent colour leaves it out.
    ASSERT_TRUE(attributes("Broken").shadow);
    EXPECT_TRUE(sameColor(attributes("Broken").shadow->color, white(0.9)));

    // These builders always build anew.
    prefs->setInteger(14, "CPUFontSize");
    // No reset is needed before the new size shows, in contrast to textAttributesWithKey.
    prefs->percentageText("Percentage", "CPUFontSize", "CPUPercentageColor", "CPUShadowColor");
    EXPECT_EQ(attributes("Percentage").font.pixelSize(), 14);
}

// Draws a solid glyph with a shadow of another colour and looks at the outermost painted rows. If
// the shadow lies lower, the top row has text colour only and the bottom row shadow colour only.
TEST(TextAttributes, ShadowDrawsBelowTheText) {
    QFont font("DejaVu Sans");
    font.setPixelSize(20);
    // Without smoothing the pixels are exactly red, blue or white, so they can be compared for
    // equality.
    font.setStyleStrategy(QFont::NoAntialias);
    // The offset counts upwards, while image rows count downwards: -1 must come out one row lower.
    OXTTextAttributes attributes{font, Qt::red, Qt::AlignLeft, TextShadow{QPointF(0, -1), Qt::blue}};

    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        // A full block fills its rectangle without gaps, which leaves no inner edge where the
        // shadow could show through.
        attributes.draw(painter, QRectF(5, 5, 30, 30), QString(QChar(0x2588))); // a full block
    }
    // First and last row with a pixel that is not white; -1 means that nothing was drawn.
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
    // Without this check a blank image would send row -1 to the lookups below.
    ASSERT_GE(top, 0);
    auto rowHas = [&](int y, QRgb colour) {
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour)
                return true;
        return false;
    };
    EXPECT_TRUE(rowHas(top, qRgb(255, 0, 0)));
    EXPECT_FALSE(rowHas(top, qRgb(0, 0, 255)));
    EXPECT_TRUE(rowHas(bottom, qRgb(0, 0, 255)));
    EXPECT_FALSE(rowHas(bottom, qRgb(255, 0, 0)));
    EXPECT_GT(attributes.sizeOfString("100%").width(), attributes.sizeOfString("1%").width());
}

TEST_F(Prefs, HostileFilesFallBackToDefaults) {
    for (const char* fixture : {"truncated.plist", "array.plist", "garbage.plist"}) {
        SCOPED_TRACE(fixture);
        home.writeFile("~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist",
                       test::readFixture(QString("prefs/") + fixture));
        // Created directly instead of through make(), which would replace the fixture with a valid
        // file.
        OXTPreferences prefs;
        EXPECT_EQ(prefs.integerForKey("CPUFontSize"), 13);
        EXPECT_EQ(prefs.integerForKey("TimerFrequency"), 1);
        EXPECT_TRUE(sameColor(*prefs.colorForKey("DiskReadArrowColor"), rgb(0, 1, 0)));
    }
}

TEST_F(Prefs, ValuesOfTheWrongKindFallBackToDefaults) {
    home.writeFile("~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist",
                   test::readFixture("prefs/wrongtypes.plist"));
    OXTPreferences prefs;

    // A stored value that cannot be read as a number gives way to the default, while one that can
    // be converted is used: the text for TimerFrequency gives 2 although the default is 1.
    EXPECT_EQ(prefs.integerForKey("CPUFontSize"), 13); // a dictionary
    EXPECT_EQ(prefs.fontSize("CPUFontSize").pixelSize(), 13);
    EXPECT_FLOAT_EQ(prefs.floatForKey("MenubarGraphOpacity"), 0.5f); // an array
    EXPECT_TRUE(prefs.boolForKey("MemoryShowUFLabel"));              // data
    EXPECT_EQ(prefs.integerForKey("DiskFontSize"), 13);              // text that is no number
    EXPECT_EQ(prefs.integerForKey("TimerFrequency"), 2);             // a number written as text
    EXPECT_EQ(prefs.integerForKey("ShowLauncher"), 1);               // a boolean
    // Colours follow another rule than numbers: a stored value of the wrong kind hides the default
    // and gives nothing, or the grey fallback for a shadow.
    EXPECT_FALSE(prefs.colorForKey("CPUPercentageColor"));
    EXPECT_TRUE(sameColor(prefs.shadowColorForKey("CPUShadowColor"), white(0.9)));
}

TEST_F(Prefs, WritesReReadTheFileAndChangeOneKey) {
    auto prefs = make({{"Kept", "mine"}});

    // Another process stores a key after this store read the file.
    QVariantMap other = readStored();
    other.insert("OtherProcess", 42);
    // The store still holds the contents from before this write. If a setter saved that older
    // copy, the other process's key would be lost.
    writeStored(other);

    // One setter of each kind, since each has to read the file again, change its own key and write
    // the rest back unchanged.
    prefs->setInteger(9, "CPUFontSize");
    prefs->setBool(true, "CPUGroupItems");
    prefs->setFloat(0.25f, "CPUGraphOpacity");
    prefs->setObject(QString("100,2"), "CPUDisplayMode");
    QVariantMap stored = readStored();
    EXPECT_EQ(stored.value("OtherProcess"), QVariant(42));
    EXPECT_EQ(stored.value("Kept"), QVariant("mine"));
    EXPECT_EQ(stored.value("CPUFontSize").toLongLong(), 9);
    // The type is checked because a boolean stored as a number would still read as true.
    EXPECT_EQ(stored.value("CPUGroupItems").typeId(), QMetaType::Bool);
    // 0.25 has an exact binary form, so going from float to double loses nothing and an exact
    // comparison holds.
    EXPECT_DOUBLE_EQ(stored.value("CPUGraphOpacity").toDouble(), 0.25);
    EXPECT_EQ(stored.value("CPUDisplayMode"), QVariant("100,2"));
    EXPECT_EQ(prefs->integerForKey("CPUFontSize"), 9);
    // The store takes over what it read while writing, so the foreign key is visible without a
    // reset.
    EXPECT_EQ(prefs->integerForKey("OtherProcess"), 42);

    // Storing an invalid value removes the key, the same as removeObjectForKey.
    prefs->setObject(QVariant(), "Kept");
    prefs->removeObjectForKey("OtherProcess");
    // Removing a key that was never stored must leave the other entries alone.
    prefs->removeObjectForKey("NeverStored");
    stored = readStored();
    EXPECT_FALSE(stored.contains("Kept"));
    EXPECT_FALSE(stored.contains("OtherProcess"));
    EXPECT_TRUE(stored.contains("CPUFontSize"));
    EXPECT_EQ(prefs->integerForKey("CPUFontSize"), 9);
    EXPECT_FALSE(prefs->objectForKey("Kept").isValid());
}

// Reads are kept per key: every change of a layer must show in the next read of every kind.
TEST_F(Prefs, KeptReadsFollowEveryChangeOfALayer) {
    auto prefs = make({{"CPUFontSize", 10}});
    // A number its reader keeps between ticks must follow the same changes.
    OXTPreferences::KeptInteger kept;
    // Reads one key through every kind of reader, so that a kept value missed by a change shows up
    // whatever its type. It also compares the kept integer with the plain one each time.
    const auto readings = [&] {
        EXPECT_EQ(prefs->integerForKey("CPUFontSize", kept), prefs->integerForKey("CPUFontSize"));
        return std::make_tuple(prefs->integerForKey("CPUFontSize"), prefs->floatForKey("CPUFontSize"),
                               prefs->boolForKey("CPUFontSize"), prefs->objectForKey("CPUFontSize"));
    };
    EXPECT_EQ(readings(), std::make_tuple(qint64(10), 10.0f, true, QVariant(10)));

    // The text converts to a number, so it counts as 0 and false and does not fall back to the
    // default 13.
    prefs->setObject(QString("0"), "CPUFontSize"); // text holding a number
    EXPECT_EQ(readings(), std::make_tuple(qint64(0), 0.0f, false, QVariant("0")));

    prefs->removeObjectForKey("CPUFontSize"); // the default again
    EXPECT_EQ(readings(), std::make_tuple(qint64(13), 13.0f, true, QVariant(13)));

    // Another process wrote the file: read again on reset.
    QVariantMap other = readStored();
    other.insert("CPUFontSize", 9);
    writeStored(other);
    // The file already says 9, but the store does not look at it until told to, so both integer
    // readers still give 13.
    EXPECT_EQ(prefs->integerForKey("CPUFontSize"), 13);
    EXPECT_EQ(prefs->integerForKey("CPUFontSize", kept), 13);
    prefs->resetPrefs();
    EXPECT_EQ(readings(), std::make_tuple(qint64(9), 9.0f, true, QVariant(9)));

    // A value cached under the key lies over the file, and goes with a reset of the key.
    prefs->percentageText("CPUFontSize", "CPUFontSize", "CPUPercentageColor", QString());
    EXPECT_EQ(prefs->objectForKey("CPUFontSize").typeId(), qMetaTypeId<OXTTextAttributes>());
    // The numeric reader passes over a cached value that is no number and goes on to the next
    // layer.
    EXPECT_EQ(prefs->integerForKey("CPUFontSize"), 9); // not a number: the file's value
    prefs->resetValueForKey("CPUFontSize");
    EXPECT_EQ(prefs->objectForKey("CPUFontSize"), QVariant(9));

    // Another thread reads the layers as they are.
    qint64 elsewhere = 0, keptElsewhere = 0;
    // The thread uses a KeptInteger of its own, as the outer one belongs to this thread.
    std::thread reader([&] {
        elsewhere = prefs->integerForKey("CPUFontSize");
        OXTPreferences::KeptInteger own;
        keptElsewhere = prefs->integerForKey("CPUFontSize", own);
    });
    // The results may be read only after the join, which also keeps this thread from changing the
    // store during the reads.
    reader.join();
    EXPECT_EQ(elsewhere, 9);
    EXPECT_EQ(keptElsewhere, 9);

    // A number kept from one store is never taken for another's.
    EXPECT_EQ(prefs->integerForKey("CPUFontSize", kept), 9);
    // The first store is destroyed before the second is made, so the new one may get the same
    // address. Telling stores apart by address alone could then return the old 9 where 11 is
    // right.
    prefs.reset();
    auto next = make({{"CPUFontSize", 11}});
    EXPECT_EQ(next->integerForKey("CPUFontSize", kept), 11);
}

TEST_F(Prefs, WritesReplaceTheFileWholeInsteadOfRewritingItInPlace) {
    auto prefs = make({{"CPUFontSize", 10}});
    // Opened before the write, so this handle stays with the file that was at the path at that
    // time.
    QFile reader(OXTPreferences::storedFilePath());
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));

    // The new contents arrive as a new file under the old name. Writing into the existing file
    // would let the open reader see 11, or a half-written mix.
    prefs->setInteger(11, "CPUFontSize");

    // A reader that opened the old file still sees it whole.
    EXPECT_EQ(propertyListFromData(reader.readAll()).toMap().value("CPUFontSize").toLongLong(), 10);
    EXPECT_EQ(readStored().value("CPUFontSize").toLongLong(), 11);
}

TEST_F(Prefs, ChangeNotificationReReadsTheFile) {
    auto prefs = make({{"CPUFontSize", 10}, {"CPUPercentageColor", archiveColor(rgb(1, 0, 0))}});
    // Puts the red into the cache, so the last check has something to keep.
    ASSERT_TRUE(prefs->colorForKey("CPUPercentageColor"));

    writeStored(
        {{"migrated4.0", true}, {"CPUFontSize", 12}, {"CPUPercentageColor", archiveColor(rgb(0, 1, 0))}});
    // Writing the file alone changes nothing for a store that is already running; the notification
    // is what makes it read again.
    EXPECT_EQ(prefs->integerForKey("CPUFontSize"), 10);

    ASSERT_TRUE(
        DistributedNotificationCenter::defaultCenter()->postNotification("OxtalMenusPreferencesChanged"));
    // Delivery is not immediate, so the test waits for the new value.
    EXPECT_TRUE(test::waitUntil([&] { return prefs->integerForKey("CPUFontSize") == 12; }));
    // The cached colour is kept until its key is reset.
    EXPECT_TRUE(sameColor(*prefs->colorForKey("CPUPercentageColor"), rgb(1, 0, 0)));
}

TEST_F(Prefs, StoreDroppedWhileObservingIsNotCalled) {
    auto prefs = make();
    // The store is destroyed while it is registered for the notification; a callback left behind
    // would run on freed memory.
    prefs.reset();
    // A second store shows when the notification has been delivered. Without it the test could end
    // before a leftover callback had its turn.
    OXTPreferences survivor;
    writeStored({{"migrated4.0", true}, {"CPUFontSize", 12}});
    ASSERT_TRUE(
        DistributedNotificationCenter::defaultCenter()->postNotification("OxtalMenusPreferencesChanged"));
    EXPECT_TRUE(test::waitUntil([&] { return survivor.integerForKey("CPUFontSize") == 12; }));
}

// One migration: what the stored and the earlier file hold beforehand, and what the two combined
// lists should be afterwards. An empty stored map means that no stored file is written at all.
struct MigrationCase {
    const char* name;
    QVariantMap stored, earlier;
    QVariant bar, menu; // invalid: the key is absent afterwards
};

TEST_F(Prefs, MigrationOfTheEarlierFile) {
    // In the lists 0, 1 and 2 move up by one, 3 is dropped and higher numbers stay: "0,1,3,5"
    // becomes "1,2,5". Text that is no number counts as 0, so "x" becomes 1, and -1 becomes 0. A
    // list left with nothing after dropping 3 loses its key, while one that was empty before stays
    // empty. A value that is no string is carried over as it is.
    const MigrationCase cases[] = {
        {"lists renumbered",
         {},
         {{"CombinedMenubarDisplayMode", "0,1,3,5"}, {"CombinedDropdownDisplayMode", "3"}},
         "1,2,5",
         QVariant()},
        {"lists absent", {}, {{"CPUFontSize", 9}}, QVariant(), QVariant()},
        {"lists empty",
         {},
         {{"CombinedMenubarDisplayMode", ""}, {"CombinedDropdownDisplayMode", ""}},
         "",
         ""},
        {"odd elements",
         {},
         {{"CombinedMenubarDisplayMode", "x,4,2, 1,-1,6"}, {"CombinedDropdownDisplayMode", "3,3"}},
         "1,4,3,2,0,6",
         QVariant()},
        {"earlier wins",
         {{"CPUFontSize", 11}, {"Own", 1}},
         {{"CPUFontSize", 9}, {"CombinedDropdownDisplayMode", "2,1"}},
         QVariant(),
         "3,2"},
        {"list that is no string", {}, {{"CombinedMenubarDisplayMode", 3}}, 3, QVariant()},
    };
    for (const MigrationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A home folder for each case keeps the file and marker of one case from deciding the
        // next.
        test::ScopedHome fresh;
        if (!c.stored.isEmpty())
            writeStored(c.stored);
        ASSERT_TRUE(writePropertyList(resolvePath(kEarlier), c.earlier));

        // Creating the store is what runs the migration, so both files have to be in place by now.
        OXTPreferences prefs;
        const QVariantMap stored = readStored();
        EXPECT_EQ(stored.value("migrated4.0"), QVariant(true));
        EXPECT_EQ(stored.value("CombinedMenubarDisplayMode"), c.bar);
        EXPECT_EQ(stored.value("CombinedDropdownDisplayMode"), c.menu);
        // Other entries: the earlier file's, then those only the stored file had.
        for (auto it = c.earlier.begin(); it != c.earlier.end(); ++it) {
            // The combined lists are renumbered and have been compared above, so they are left out
            // here.
            if (!it.key().startsWith("Combined")) {
                EXPECT_EQ(stored.value(it.key()), it.value()) << it.key().toStdString();
            }
        }
        for (auto it = c.stored.begin(); it != c.stored.end(); ++it) {
            // Where both files have a key the earlier one wins: CPUFontSize ends at 9, not 11,
            // while "Own" survives because only the stored file has it.
            if (!c.earlier.contains(it.key())) {
                EXPECT_EQ(stored.value(it.key()), it.value()) << it.key().toStdString();
            }
        }
        // The running store has to agree with the file it has just written.
        EXPECT_EQ(prefs.objectForKey("CombinedMenubarDisplayMode"), c.bar);
    }
}

TEST_F(Prefs, MigrationRunsOnlyWithoutTheMarkerAndRetriesWhenTheEarlierFileIsUnreadable) {
    // Unreadable earlier file: no marker, the stored file is left alone.
    writeStored({{"CPUFontSize", 11}});
    home.writeFile(kEarlier, test::readFixture("prefs/truncated.plist"));
    {
        OXTPreferences prefs;
        EXPECT_FALSE(readStored().contains("migrated4.0"));
        // The stored values stay usable although the migration could not take place.
        EXPECT_EQ(prefs.integerForKey("CPUFontSize"), 11);
    }
    // Readable at the next start: migrated then.
    ASSERT_TRUE(writePropertyList(resolvePath(kEarlier), QVariantMap{{"CombinedMenubarDisplayMode", "0"}}));
    { OXTPreferences prefs; }
    // The old 0 has become 1, so the list was renumbered and not merely copied.
    EXPECT_EQ(readStored().value("CombinedMenubarDisplayMode"), QVariant("1"));
    EXPECT_EQ(readStored().value("CPUFontSize").toLongLong(), 11);

    // Once marked, the earlier file is never read again.
    ASSERT_TRUE(writePropertyList(resolvePath(kEarlier), QVariantMap{{"CombinedMenubarDisplayMode", "2"}}));
    OXTPreferences prefs;
    // A second run would have brought in the new list and turned its 2 into 3.
    EXPECT_EQ(prefs.objectForKey("CombinedMenubarDisplayMode"), QVariant("1"));
}

// A damaged stored file is moved aside before the migration writes a new one, and the log says
// so once.
TEST_F(Prefs, ADamagedFileIsSetAsideBeforeAnythingWritesOverIt) {
    // The fixed time makes the name of the set-aside file predictable. The half second shows that
    // the fraction is cut off rather than rounded up.
    Clock::setSharedClock(std::make_unique<ManualClock>(1'700'000'000.5));
    const QByteArray damaged = test::readFixture("prefs/truncated.plist");
    const QString path = home.writeFile("~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist", damaged);
    ASSERT_TRUE(writePropertyList(resolvePath(kEarlier), QVariantMap{{"CPUFontSize", 9}}));
    // Starts before the store is created, because the damage is found and reported during
    // construction.
    test::CapturedLog log;
    {
        OXTPreferences prefs;
        // A further write after the migration, to show that it neither disturbs the set-aside copy
        // nor reports the damage again.
        prefs.setInteger(10, "DiskFontSize");
        EXPECT_EQ(prefs.integerForKey("CPUFontSize"), 9);
    }
    Clock::resetSharedClock();

    // The suffix is the clock's time in whole seconds, 1700000000 for 1700000000.5.
    QFile aside(path + ".corrupt-1700000000");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // The damaged contents are kept byte for byte.
    EXPECT_EQ(aside.readAll(), damaged);
    const QVariantMap stored = readStored();
    // The new file holds both the migrated value and the one written later.
    EXPECT_EQ(stored.value("CPUFontSize").toLongLong(), 9);
    EXPECT_EQ(stored.value("DiskFontSize").toLongLong(), 10);
    EXPECT_EQ(log.contents().count("was damaged and has been set aside as " + aside.fileName()), 1)
        << log.contents().toStdString();

    // A second damaged file the same second gets a name of its own.
    home.writeFile("~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist", damaged);
    Clock::setSharedClock(std::make_unique<ManualClock>(1'700'000'000));
    { OXTPreferences prefs; }
    Clock::resetSharedClock();
    // The number at the end keeps the copy made earlier in the same second from being replaced.
    EXPECT_TRUE(QFileInfo::exists(path + ".corrupt-1700000000-2"));
}

// The one damaged file that cannot be moved: one whose longer name the system refuses.
TEST_F(Prefs, ADamagedFileThatCannotBeSetAsideIsNeverWrittenOver) {
    // A path the system still takes, PATH_MAX less a few characters; the name it would be set
    // aside under is too long.
    const qsizetype wanted =
        4090 - QStringLiteral("/Library/Preferences/com.tolvane.oxtalmenus.extras.plist").size();
    // The home folder is lengthened until the stored file's path has exactly 4090 characters. With
    // PATH_MAX at 4096 on Linux that still fits, but the nine characters of ".corrupt-" alone
    // already bring it to 4099.
    QString deep = home.home();
    // Each round adds a slash and 100 characters, which keeps every folder name below the usual
    // limit of 255 bytes for a single name.
    while (deep.size() + 101 < wanted)
        deep += "/" + QString(100, 'd');
    // Fills what is left: with 57 characters missing it adds a slash and 56 letters.
    deep += "/" + QString(wanted - deep.size() - 1, 'e');
    // Must come before the paths are resolved below, as they depend on the home folder.
    qputenv("HOME", deep.toLocal8Bit());
    const QString path = OXTPreferences::storedFilePath();
    // If the length were off, the set-aside name might fit and the test would no longer reach the
    // case it is about.
    ASSERT_EQ(path.size(), 4090);
    const QByteArray damaged = test::readFixture("prefs/truncated.plist");
    ASSERT_TRUE(makeParentFolder(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damaged);
    file.close();
    ASSERT_TRUE(writePropertyList(resolvePath(kEarlier), QVariantMap{{"CPUFontSize", 9}}));
    test::CapturedLog log;
    {
        OXTPreferences prefs; // the migration runs, in memory only
        prefs.setInteger(10, "DiskFontSize");
        // Reading again must not throw away the values that exist only in memory, nor report the
        // same failure a second time.
        prefs.loadStoredPreferences();
        EXPECT_EQ(prefs.integerForKey("CPUFontSize"), 9);
        EXPECT_EQ(prefs.integerForKey("DiskFontSize"), 10);
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Neither the migration nor the setter may have touched the damaged file, since no copy of it
    // exists.
    EXPECT_EQ(file.readAll(), damaged);
    // The constructor, the write and the second read all meet the same damaged file, yet it is
    // reported once.
    EXPECT_EQ(log.contents().count("could not be set aside"), 1) << log.contents().toStdString();
}

// A write that fails is logged once, and the values stay for the run even when the file is
// read again.
TEST_F(Prefs, AFailedWriteIsLoggedAndTheValuesStayForTheRun) {
    auto prefs = make({{"Kept", "mine"}});
    // The folder cannot be made: a plain file sits where it belongs.
    ASSERT_TRUE(QDir(resolvePath("~/Library")).removeRecursively());
    // With a file at this place the Preferences folder below it cannot be created, so every write
    // fails.
    home.writeFile("~/Library", "not a folder");
    test::CapturedLog log;

    prefs->setInteger(9, "CPUFontSize");
    prefs->setObject(QString("1,2"), "CPUDisplayMode");
    prefs->removeObjectForKey("Kept");
    // The values set above never reached the file. A plain reload would lose them, so the store
    // has to lay its unsaved changes over whatever it reads.
    prefs->loadStoredPreferences(); // as another process's change notification makes it
    EXPECT_EQ(prefs->integerForKey("CPUFontSize"), 9);
    EXPECT_EQ(prefs->objectForKey("CPUDisplayMode"), QVariant("1,2"));
    EXPECT_FALSE(prefs->objectForKey("Kept").isValid());
    // Three writes have failed by now, but the log has one entry.
    EXPECT_EQ(log.contents().count("Could not write the preference file"), 1) << log.contents().toStdString();

    // Writable again: the next write takes every kept change along.
    ASSERT_TRUE(QFile::remove(resolvePath("~/Library")));
    // Removing the blocking file is enough, as the write creates the missing folders itself.
    prefs->setBool(true, "CPUGroupItems");
    const QVariantMap stored = readStored();
    EXPECT_EQ(stored.value("CPUFontSize").toLongLong(), 9);
    EXPECT_EQ(stored.value("CPUDisplayMode"), QVariant("1,2"));
    // The unsaved removal is carried along too, so the key does not come back with this write.
    EXPECT_FALSE(stored.contains("Kept"));
    EXPECT_EQ(stored.value("CPUGroupItems"), QVariant(true));
}

} // namespace
