/*
 * Checks the coding of colours, dictionaries and arrays as NSKeyedArchiver property lists, in both
 * directions. Some tests archive a value and read it back; others parse the archive with libplist
 * and look at single objects, so that a mistake shared by writer and reader still shows. Such an
 * archive is a flat $objects array whose entries refer to each other by UID, with the entry point
 * under $top; the helpers follow those references. The decoder is also given fixture archives and
 * a valid archive damaged in one way at a time, for which it must return no value.
 */
#include "KeyedArchive.h"
#include "PlistNode.h"
#include "PropertyList.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace oxt;

namespace oxt {
// Googletest finds this by argument-dependent lookup, so it has to stay in the colour's own
// namespace; inside the unnamed namespace below it would not be found. It makes failed comparisons
// show the components instead of raw bytes.
void PrintTo(const ArchivedColor& c, std::ostream* os) {
    *os << "space " << int(c.space) << " rgba(" << c.red << ", " << c.green << ", " << c.blue << ", "
        << c.alpha << ") white " << c.white << " " << c.catalog.toStdString() << "/" << c.name.toStdString();
}
} // namespace oxt

namespace {

// Looks up an entry of $objects by its UID number. The node still belongs to the tree, so it must
// not be freed and is valid just as long as the tree is.
plist_t objectAt(plist_t top, uint64_t index) {
    return plist_array_get_item(plist_dict_get_item(top, "$objects"), uint32_t(index));
}

// The object a UID of `dict[key]` refers to.
plist_t referenced(plist_t top, plist_t dict, const char* key) {
    // A missing key and a value stored inline both give a null pointer, so a test that goes
    // through here also proves that the value was written as a reference.
    plist_t uid = plist_dict_get_item(dict, key);
    if (!uid || plist_get_node_type(uid) != PLIST_UID)
        return nullptr;
    uint64_t index = 0;
    plist_get_uid_val(uid, &index);
    return objectAt(top, index);
}

// Copies the bytes with their stated length, which keeps the closing NUL that the colour checks
// compare. A node of another type gives a marker text, so the comparison fails with a readable
// message instead of a crash.
QByteArray dataOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_DATA)
        return "<not data>";
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(node, &length);
    return QByteArray(bytes, qsizetype(length));
}

QString stringOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return "<not a string>";
    return QString::fromUtf8(plist_get_string_ptr(node, nullptr));
}

// Gives 0 for a missing node or one of another type. A check that expects 0 could not tell these
// apart from a real zero; the expected values in these tests are all above 0.
uint64_t integerOf(plist_t node) {
    uint64_t value = 0;
    if (node && plist_get_node_type(node) == PLIST_UINT)
        plist_get_uint_val(node, &value);
    return value;
}

// ASSERT can't be used in a function that returns a value, so a failure is recorded here and the
// callers stop by themselves with ASSERT_TRUE(top). They must hold on to the result while they use
// nodes taken from it.
PlistNode parsed(const QByteArray& archive) {
    PlistNode top = parsePlist(archive);
    EXPECT_TRUE(top);
    return top;
}

} // namespace

TEST(KeyedArchive, ColoursRoundTripInEverySpace) {
    const ArchivedColor colors[] = {
        ArchivedColor::deviceRGB(29 / 255.0, 28 / 255.0, 29 / 255.0),
        ArchivedColor::calibratedRGB(1, 0.5, 0, 0.25),
        ArchivedColor::calibratedWhite(1, 0.5),
        ArchivedColor::deviceWhite(0.2),
        ArchivedColor::named("redColor"),
        ArchivedColor::named("grayColor"),
        ArchivedColor::named("clearColor"),
    };
    for (const auto& c : colors) {
        // Compares the whole colour, including its space, so a calibrated colour that came back as
        // a device colour would fail even with equal components.
        const auto back = unarchiveColor(archiveColor(c));
        ASSERT_TRUE(back.has_value()) << ::testing::PrintToString(c);
        EXPECT_EQ(*back, c);
    }
    // A QColor carries no colour space of this kind and is archived as device RGB.
    const QColor qcolor = QColor::fromRgbF(1, 0.5, 0, 0.25);
    const auto fromQColor = unarchiveColor(archiveColor(qcolor));
    ASSERT_TRUE(fromQColor.has_value());
    EXPECT_EQ(fromQColor->space, ArchivedColor::Space::DeviceRGB);
    EXPECT_EQ(fromQColor->toColor(), qcolor);
    // An invalid QColor gives no archive at all, so it can't come back later as black.
    EXPECT_TRUE(archiveColor(QColor()).isEmpty());
}

TEST(KeyedArchive, WritesTheArchiversLayout) {
    PlistNode top = parsed(archiveColor(ArchivedColor::deviceRGB(0.5, 0.25, 1)));
    ASSERT_TRUE(top);
    EXPECT_EQ(stringOf(plist_dict_get_item(top.get(), "$archiver")), "NSKeyedArchiver");
    EXPECT_EQ(integerOf(plist_dict_get_item(top.get(), "$version")), 100000u);
    plist_t root = referenced(top.get(), plist_dict_get_item(top.get(), "$top"), "root");
    // Compares node pointers: the root reference must lead to the very entry at index 1, not to an
    // equal copy. Entry 0 is reserved for the text $null, which stands for no object.
    EXPECT_EQ(root, objectAt(top.get(), 1));
    EXPECT_EQ(stringOf(objectAt(top.get(), 0)), "$null");
    ASSERT_TRUE(root);
    EXPECT_EQ(integerOf(plist_dict_get_item(root, "NSColorSpace")), 2u);
    // The components are text with a closing NUL that belongs to the data: 10 characters and the
    // NUL make 11 bytes. The length is given because a QByteArray made from the bare literal would
    // stop before the NUL.
    EXPECT_EQ(dataOf(plist_dict_get_item(root, "NSRGB")), QByteArray("0.5 0.25 1\0", 11));
    plist_t description = referenced(top.get(), root, "$class");
    ASSERT_TRUE(description);
    EXPECT_EQ(stringOf(plist_dict_get_item(description, "$classname")), "NSColor");
    plist_t classes = plist_dict_get_item(description, "$classes");
    // The class list runs from the class itself to its base, and the decoder's test further down
    // changes it together with $classname.
    ASSERT_EQ(plist_array_get_size(classes), 2u);
    EXPECT_EQ(stringOf(plist_array_get_item(classes, 0)), "NSColor");
    EXPECT_EQ(stringOf(plist_array_get_item(classes, 1)), "NSObject");
}

TEST(KeyedArchive, WritesComponentsAsTextWithAlphaOnlyWhenNotOpaque) {
    // Each row pairs a colour with its key, exact bytes and space number: 1 and 2 are calibrated
    // and device RGB under NSRGB, 3 and 4 calibrated and device white under NSWhite. Alpha is a
    // last component when it is below 1, as in "1 0.5 0 0.25", and is left out for the opaque
    // rows.
    const struct {
        ArchivedColor color;
        const char* key;
        QByteArray data;
        uint64_t space;
    } cases[] = {
        {ArchivedColor::calibratedRGB(1, 0.5, 0, 0.25), "NSRGB", QByteArray("1 0.5 0 0.25\0", 13), 1},
        {ArchivedColor::deviceRGB(0.1137254902, 0.6, 0.9882352941), "NSRGB",
         QByteArray("0.1137254902 0.6 0.9882352941\0", 30), 2},
        {ArchivedColor::calibratedWhite(1, 0.5), "NSWhite", QByteArray("1 0.5\0", 6), 3},
        {ArchivedColor::deviceWhite(0.2), "NSWhite", QByteArray("0.2\0", 4), 4},
    };
    for (const auto& c : cases) {
        PlistNode top = parsed(archiveColor(c.color));
        ASSERT_TRUE(top);
        plist_t root = objectAt(top.get(), 1);
        EXPECT_EQ(integerOf(plist_dict_get_item(root, "NSColorSpace")), c.space);
        EXPECT_EQ(dataOf(plist_dict_get_item(root, c.key)), c.data) << c.key << " of space " << c.space;
    }
}

TEST(KeyedArchive, WritesNamedColoursWithTheirNamesAndResolvedValue) {
    PlistNode top = parsed(archiveColor(ArchivedColor::named("redColor")));
    ASSERT_TRUE(top);
    plist_t root = objectAt(top.get(), 1);
    EXPECT_EQ(integerOf(plist_dict_get_item(root, "NSColorSpace")), 6u);
    EXPECT_EQ(stringOf(referenced(top.get(), root, "NSCatalogName")), "System");
    EXPECT_EQ(stringOf(referenced(top.get(), root, "NSColorName")), "redColor");
    // A named colour refers to a second colour object with its value, so that a reader which
    // doesn't know the name can still draw it. Here that is calibrated RGB "1 0 0", with no alpha
    // as red is opaque.
    plist_t resolved = referenced(top.get(), root, "NSColor");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(integerOf(plist_dict_get_item(resolved, "NSColorSpace")), 1u);
    EXPECT_EQ(dataOf(plist_dict_get_item(resolved, "NSRGB")), QByteArray("1 0 0\0", 6));
}

TEST(KeyedArchive, DecodesArchivesAsThePlatformWritesThem) {
    // The expected value is put together by hand: the name along with opaque black as its resolved
    // components.
    ArchivedColor controlText = ArchivedColor::named("controlTextColor");
    controlText.red = controlText.green = controlText.blue = 0;
    controlText.alpha = 1;
    const struct {
        const char* fixture;
        ArchivedColor expected;
    } cases[] = {
        {"plist/colour-device-rgb.bin", ArchivedColor::deviceRGB(0.1137254902, 0.6, 0.9882352941)},
        {"plist/colour-calibrated-rgb-extras.bin", ArchivedColor::calibratedRGB(1, 0.5, 0, 0.25)},
        {"plist/colour-calibrated-white.bin", ArchivedColor::calibratedWhite(1, 0.5)},
        {"plist/colour-device-white-no-nul.bin", ArchivedColor::deviceWhite(0.2)},
        {"plist/colour-named.bin", controlText},
        {"plist/colour-named-inline.bin", ArchivedColor::named("greenColor")},
    };
    for (const auto& c : cases) {
        const auto color = unarchiveColor(test::readFixture(c.fixture));
        ASSERT_TRUE(color.has_value()) << c.fixture;
        EXPECT_EQ(*color, c.expected) << c.fixture;
    }
}

TEST(KeyedArchive, UndecodableDataGivesNothing) {
    using Change = std::function<void(plist_t top, plist_t color, plist_t description)>;
    // Replaces an entry with new data. The dictionary takes ownership of the node, so nothing is
    // freed here, and the bytes are copied into it, so a temporary array will do.
    auto setData = [](plist_t dict, const char* key, const QByteArray& bytes) {
        plist_dict_set_item(dict, key, plist_new_data(bytes.constData(), uint64_t(bytes.size())));
    };
    // Each change gets the whole tree, the colour at index 1 and its class description at index 2,
    // and spoils one aspect of them. The rest stays valid, so a refusal can be put down to that
    // change.
    const struct {
        const char* name;
        Change change;
    } changes[] = {
        {"other archiver",
         [](plist_t top, plist_t, plist_t) {
             plist_dict_set_item(top, "$archiver", plist_new_string("NSArchiver"));
         }},
        {"no root", [](plist_t top, plist_t,
                       plist_t) { plist_dict_remove_item(plist_dict_get_item(top, "$top"), "root"); }},
        {"root out of range",
         [](plist_t top, plist_t, plist_t) {
             // The archive has far fewer than 100 objects, so this reference points past the end
             // of the array and must be refused before it is followed.
             plist_dict_set_item(plist_dict_get_item(top, "$top"), "root", plist_new_uid(99));
         }},
        {"root is $null",
         [](plist_t top, plist_t, plist_t) {
             // Index 0 exists but holds the text $null, so a range check alone doesn't catch this
             // case.
             plist_dict_set_item(plist_dict_get_item(top, "$top"), "root", plist_new_uid(0));
         }},
        {"objects not an array",
         [](plist_t top, plist_t, plist_t) { plist_dict_set_item(top, "$objects", plist_new_string("x")); }},
        {"wrong class",
         [](plist_t, plist_t, plist_t description) {
             // The name and the list are changed together; with NSColor left in either one, the
             // description would contradict itself and the case would be a different one.
             plist_dict_set_item(description, "$classname", plist_new_string("NSFont"));
             plist_t classes = plist_new_array();
             plist_array_append_item(classes, plist_new_string("NSFont"));
             plist_array_append_item(classes, plist_new_string("NSObject"));
             plist_dict_set_item(description, "$classes", classes);
         }},
        {"class out of range",
         [](plist_t, plist_t color, plist_t) { plist_dict_set_item(color, "$class", plist_new_uid(42)); }},
        {"no components", [](plist_t, plist_t color, plist_t) { plist_dict_remove_item(color, "NSRGB"); }},
        {"string instead of data",
         [](plist_t, plist_t color, plist_t) {
             plist_dict_set_item(color, "NSRGB", plist_new_string("0.5 0.25 1"));
         }},
        {"two components",
         [&](plist_t, plist_t color, plist_t) { setData(color, "NSRGB", QByteArray("0.5 0.25\0", 9)); }},
        {"five components", [&](plist_t, plist_t color, plist_t) { setData(color, "NSRGB", "1 1 1 1 1"); }},
        {"empty components",
         [&](plist_t, plist_t color, plist_t) { setData(color, "NSRGB", QByteArray("\0", 1)); }},
        {"not a number", [&](plist_t, plist_t color, plist_t) { setData(color, "NSRGB", "0.5 x 1"); }},
        {"not finite", [&](plist_t, plist_t color, plist_t) { setData(color, "NSRGB", "nan inf 1"); }},
        {"no colour space",
         [](plist_t, plist_t color, plist_t) { plist_dict_remove_item(color, "NSColorSpace"); }},
        {"unsupported colour space",
         [](plist_t, plist_t color, plist_t) {
             // The spaces written by the tests above are 1 to 4 and 6, so 5 is a well-formed
             // number with no decoding.
             plist_dict_set_item(color, "NSColorSpace", plist_new_uint(5));
         }},
        {"colour space as text",
         [](plist_t, plist_t color, plist_t) {
             plist_dict_set_item(color, "NSColorSpace", plist_new_string("2"));
         }},
        {"white space without white",
         [](plist_t, plist_t color, plist_t) {
             // Space 3 takes its components from NSWhite, but the colour still has just NSRGB.
             // Those leftover components must not be used for it.
             plist_dict_set_item(color, "NSColorSpace", plist_new_uint(3));
         }},
        {"unknown name without a value",
         [](plist_t, plist_t color, plist_t) {
             // The name is unknown and there is no NSColor entry to fall back on. The NSRGB entry
             // of the original colour is still there and must not be taken for the value.
             plist_dict_set_item(color, "NSColorSpace", plist_new_uint(6));
             plist_dict_set_item(color, "NSCatalogName", plist_new_string("System"));
             plist_dict_set_item(color, "NSColorName", plist_new_string("noSuchColor"));
         }},
        {"named colour resolving to itself",
         [](plist_t, plist_t color, plist_t) {
             plist_dict_set_item(color, "NSColorSpace", plist_new_uint(6));
             plist_dict_set_item(color, "NSCatalogName", plist_new_string("Custom"));
             plist_dict_set_item(color, "NSColorName", plist_new_string("loop"));
             // Index 1 is the colour itself, so a decoder that followed the reference without a
             // bound would recurse until the stack ran out.
             plist_dict_set_item(color, "NSColor", plist_new_uid(1));
         }},
        {"named colour without a name",
         [](plist_t, plist_t color, plist_t) {
             plist_dict_set_item(color, "NSColorSpace", plist_new_uint(6));
             plist_dict_set_item(color, "NSCatalogName", plist_new_string("System"));
         }},
    };
    const QByteArray valid = archiveColor(ArchivedColor::deviceRGB(0.5, 0.25, 1));
    // The unchanged archive has to decode first; if it didn't, the refusals below would say
    // nothing about the changes.
    ASSERT_TRUE(unarchiveColor(valid).has_value());
    for (const auto& c : changes) {
        // Parsed anew for each case because a change alters the tree in place; with a shared tree
        // the damage would add up from case to case.
        PlistNode top = parsed(valid);
        ASSERT_TRUE(top);
        c.change(top.get(), objectAt(top.get(), 1), objectAt(top.get(), 2));
        // The altered tree is written out as a binary property list again, so the decoder sees it
        // as it would see stored data.
        EXPECT_FALSE(unarchiveColor(plistBinary(top.get())).has_value()) << c.name;
    }

    // Here the input as a whole is wrong, from no bytes at all to a property list that is valid
    // but no archive. The plain dictionary has an NSRGB entry, which alone must not make it a
    // colour.
    const struct {
        const char* name;
        QByteArray data;
    } inputs[] = {
        {"empty", {}},
        {"garbage", test::readFixture("plist/garbage.bin")},
        {"truncated archive", valid.left(valid.size() / 2)},
        {"archive of another class", test::readFixture("plist/not-a-colour.bin")},
        {"plain dictionary",
         propertyListData(QVariantMap{{"NSRGB", QByteArray("1 0 0")}}, PropertyListFormat::Binary)},
        {"text", "0 0 0 1"},
    };
    for (const auto& i : inputs)
        EXPECT_FALSE(unarchiveColor(i.data).has_value()) << i.name;
}

TEST(KeyedArchive, ColourFromAStoredValueOnlyForArchivedData) {
    const auto red = colorFromArchive(archiveColor(ArchivedColor::named("redColor")));
    ASSERT_TRUE(red.has_value());
    EXPECT_EQ(*red, QColor::fromRgbF(1, 0, 0, 1));
    // Values of other types are refused without being converted. The last one has the right type,
    // a byte array, but its contents are no archive.
    const QVariant others[] = {QVariant(), QVariant(QString("0 0 0 1")), QVariant(qint64(0)), QVariant(true),
                               QVariant(QByteArray("0 0 0 1"))};
    for (const QVariant& v : others)
        EXPECT_FALSE(colorFromArchive(v).has_value()) << v.typeName();
}

TEST(KeyedArchive, ToColorGivesRGBAOrEqualGreys) {
    // White spaces have one component, which is repeated for red, green and blue while alpha stays
    // separate: white 1 with alpha 0.25 becomes (1, 1, 1, 0.25). In the last row 1.2 is brought
    // down to 1 and -0.1 up to 0.
    const struct {
        ArchivedColor color;
        QColor expected;
    } cases[] = {
        {ArchivedColor::deviceRGB(0, 108 / 255.0, 190 / 255.0), QColor(0, 108, 190)},
        {ArchivedColor::calibratedRGB(1, 0.5, 0, 0.25), QColor::fromRgbF(1, 0.5, 0, 0.25)},
        {ArchivedColor::calibratedWhite(1, 0.25), QColor::fromRgbF(1, 1, 1, 0.25)},
        {ArchivedColor::deviceWhite(0.5), QColor::fromRgbF(0.5, 0.5, 0.5, 1)},
        {ArchivedColor::named("grayColor"), QColor::fromRgbF(0.5, 0.5, 0.5, 1)},
        {ArchivedColor::named("greenColor"), QColor::fromRgbF(0, 1, 0, 1)},
        {ArchivedColor::named("blackColor"), QColor::fromRgbF(0, 0, 0, 1)},
        {ArchivedColor::named("clearColor"), QColor::fromRgbF(0, 0, 0, 0)},
        // Extended components are drawn at the nearest displayable value.
        {ArchivedColor::deviceRGB(1.2, -0.1, 0.5), QColor::fromRgbF(1, 0, 0.5, 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.color.toColor(), c.expected) << ::testing::PrintToString(c.color);
}

TEST(KeyedArchive, DictionariesAndArraysRoundTripUnderTheirTopKey) {
    // Covers the kinds of value that can be archived, nested and empty containers among them. The
    // blob's length is given because its first byte is a NUL, at which a bare literal would end.
    const QVariantMap stats{
        {QStringLiteral("os"), QStringLiteral("6.1.0")},
        {QStringLiteral("isLogs"), true},
        {QStringLiteral("count"), qint64(-3)},
        {QStringLiteral("ratio"), 0.5},
        {QStringLiteral("blob"), QByteArray("\0\x01", 2)},
        {QStringLiteral("sensors"),
         QVariantList{
             QVariantMap{{QStringLiteral("key"), QStringLiteral("TC0P")},
                         {QStringLiteral("bytes"), QVariantList{QStringLiteral("3a"), QStringLiteral("00")}}},
             QVariantList{}}},
        {QStringLiteral("empty"), QVariantMap{}},
    };
    const QByteArray archive = oxt::archiveObject(stats, QStringLiteral("stats"));
    ASSERT_FALSE(archive.isEmpty());
    // Compares the whole tree at once, so an entry lost or changed at any depth makes this fail.
    // The top key used for reading must be the one used for writing.
    EXPECT_EQ(oxt::unarchiveObject(archive, QStringLiteral("stats")), QVariant(stats));
    // Another top key, or data that is no archive, reads as nothing.
    EXPECT_FALSE(oxt::unarchiveObject(archive, QStringLiteral("root")).isValid());
    // Bytes that are no property list give an invalid QVariant, the same answer as for a top key
    // that isn't there.
    EXPECT_FALSE(oxt::unarchiveObject(QByteArray("</kvq>"), QStringLiteral("stats")).isValid());
    // Values without an archived form are left out, not written as something else.
    const QVariant withDate = QVariantMap{{QStringLiteral("when"), QDateTime::currentDateTimeUtc()}};
    // The date is the map's sole entry. Dropping it must leave a valid archive of an empty
    // dictionary, which is a different result from the invalid value that stands for a failed
    // read.
    EXPECT_EQ(
        oxt::unarchiveObject(oxt::archiveObject(withDate, QStringLiteral("stats")), QStringLiteral("stats")),
        QVariant(QVariantMap{}));
}
