#include "PlistNode.h"
#include "PropertyList.h"
#include "support/HostileFiles.h"
#include "support/TestEnvironment.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <limits>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

using namespace oxt;

namespace {

QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toUTC();
}

// One value of every kind, as the converter gives it back. The fixtures every-kind.xml and
// every-kind.bin hold the same values (see tests/fixtures/plist/generate.py).
QVariantMap everyKind() {
    return {
        {"string", QString::fromUtf8("Grüße ✓")},
        {"empty", QString()},
        {"data", QByteArray("a\0b\xff", 4)},
        {"date", utc("2024-02-29T10:11:12Z")},
        {"before1933", utc("1900-06-01T12:00:00Z")},
        {"after2069", utc("2100-01-01T00:00:00Z")},
        {"yes", true},
        {"no", false},
        {"zero", qint64(0)},
        {"minus", qint64(-1)},
        {"min", std::numeric_limits<qint64>::min()},
        {"max", std::numeric_limits<qint64>::max()},
        {"umax", std::numeric_limits<quint64>::max()},
        {"real", 0.1},
        {"huge", -2.5e300},
        {"array", QVariantList{qint64(1), QString("two"), QVariantList{}, QVariantMap{}}},
        {"dict", QVariantMap{{"inner", QVariantMap{{"x", 1.5}}}}},
    };
}

void expectEveryKind(const QVariant& value, const std::string& what) {
    ASSERT_EQ(value.typeId(), QMetaType::QVariantMap) << what;
    const QVariantMap map = value.toMap();
    EXPECT_EQ(map, everyKind()) << what;
    // Equal numbers of another type would compare equal above; the type is part of the contract.
    EXPECT_EQ(map.value("umax").typeId(), QMetaType::ULongLong) << what;
    EXPECT_EQ(map.value("minus").typeId(), QMetaType::LongLong) << what;
    EXPECT_EQ(map.value("max").typeId(), QMetaType::LongLong) << what;
}

QByteArray bigEndian32(quint32 v) {
    const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

// A binary property list of `levels` objects, object i an array (or a set, `marker` 0xC0)
// that refers `fanOut` times to object i + 1, the last an empty array (`loop`: the last refers
// back to the first).
QByteArray chainedBinary(int levels, int fanOut, bool loop = false, uchar marker = 0xA0) {
    QByteArray body("bplist00");
    QList<quint32> offsets;
    for (int i = 0; i < levels; ++i) {
        offsets << quint32(body.size());
        body += char(marker | fanOut);
        for (int k = 0; k < fanOut; ++k)
            body += bigEndian32(quint32(i + 1));
    }
    offsets << quint32(body.size());
    if (loop) {
        body += char(0xA1);
        body += bigEndian32(0);
    } else {
        body += char(0xA0);
    }
    return test::withBinaryTrailer(body, offsets);
}

// `levels` arrays one inside the other, each opened with `open`.
QByteArray nestedXML(int levels, const QByteArray& open = "<array>") {
    return "<plist version=\"1.0\">" + open.repeated(levels) + QByteArray("</array>").repeated(levels) +
           "</plist>";
}

// An opening tag that is no XML, though libplist's own reader takes it for an array.
const QByteArray kArrayWithNul("<array\0>", 8);
// Opening tags XML reads as an array, spelled as writers seldom do.
const QByteArray kArrayWithBlanks("<array \n\t>");
const QByteArray kArrayWithAttribute("<array note='a > b'>");

// A dictionary holding `levels` arrays one inside the other, the innermost empty, opened with
// `open`.
QByteArray dictionaryOfNestedXML(int levels, const QByteArray& open) {
    return "<plist version=\"1.0\"><dict><key>k</key>" + open.repeated(levels) +
           QByteArray("</array>").repeated(levels) + "</dict></plist>";
}

int nestingOf(QVariant value) {
    int levels = 0;
    while (value.typeId() == QMetaType::QVariantList) {
        ++levels;
        const QVariantList list = value.toList();
        value = list.isEmpty() ? QVariant() : list.first();
    }
    return levels;
}

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(PropertyList, RoundTripsEveryKindInBothFormats) {
    for (auto format : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
        const QByteArray bytes = propertyListData(everyKind(), format);
        ASSERT_FALSE(bytes.isEmpty());
        expectEveryKind(propertyListFromData(bytes), format == PropertyListFormat::XML ? "xml" : "binary");
    }
}

TEST(PropertyList, ReadsFilesOfAnotherWriter) {
    for (const char* name : {"plist/every-kind.xml", "plist/every-kind.bin"})
        expectEveryKind(readPropertyList(test::fixturePath(name)), name);
}

TEST(PropertyList, WritesIntegersAndDatesAsOtherReadersExpect) {
    const QString xml = QString::fromUtf8(propertyListData(QVariantList{
        std::numeric_limits<quint64>::max(), qint64(-5), quint32(7), utc("2001-01-01T00:00:00Z")}));
    EXPECT_TRUE(xml.contains("<integer>18446744073709551615</integer>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<integer>-5</integer>"));
    EXPECT_TRUE(xml.contains("<integer>7</integer>"));
    EXPECT_TRUE(xml.contains("<date>2001-01-01T00:00:00Z</date>"));
}

TEST(PropertyList, BinaryDatesKeepMillisecondsOnBothSidesOfTheEpoch) {
    // Around 2001-01-01 the seconds and their fraction carry different signs.
    const QVariantList dates = {utc("2001-01-01T00:00:00.250Z"), utc("2000-12-31T23:59:59.250Z"),
                                utc("2000-12-31T23:59:58.750Z"), utc("1970-01-01T00:00:00.001Z"),
                                utc("2038-06-30T12:00:00.999Z")};
    const QVariant back = propertyListFromData(propertyListData(dates, PropertyListFormat::Binary));
    EXPECT_EQ(back.toList(), dates);
}

TEST(PropertyList, ValuesWithoutAPropertyListFormAreLeftOut) {
    const QVariantMap map{{"colour", QColor(Qt::red)},
                          {"none", QVariant()},
                          {"kept", QString("x")},
                          {"list", QVariantList{QColor(Qt::blue), qint64(2)}}};
    const QVariantMap expected{{"kept", QString("x")}, {"list", QVariantList{qint64(2)}}};
    EXPECT_EQ(propertyListFromData(propertyListData(map)).toMap(), expected);
    EXPECT_TRUE(propertyListData(QColor(Qt::red)).isEmpty());
    EXPECT_TRUE(propertyListData(QVariant()).isEmpty());
}

TEST(PropertyList, HostileOrWrongFilesReadAsNothing) {
    test::ScopedHome home;
    const QByteArray everyKindXML = test::readFixture("plist/every-kind.xml");
    const struct {
        const char* name;
        QByteArray contents;
    } cases[] = {
        {"empty file", test::readFixture("plist/empty.plist")},
        {"garbage", test::readFixture("plist/garbage.bin")},
        {"truncated binary", test::readFixture("plist/truncated.bin")},
        {"truncated xml", everyKindXML.left(everyKindXML.size() / 2)},
        {"top-level array", test::readFixture("plist/top-level-array.xml")},
        {"top-level string", propertyListData(QString("just text"))},
        {"binary header only", "bplist00"},
        {"binary cycle", chainedBinary(3, 1, true)},
        {"binary nested too deep", chainedBinary(200000, 1)},
        {"binary references expanding to billions", chainedBinary(40, 2)},
        {"xml nested too deep", nestedXML(200000)},
        {"xml nested a million deep, spelled <array\\0>", dictionaryOfNestedXML(1'000'000, kArrayWithNul)},
        {"xml spelled <array\\0>, which is no XML", nestedXML(2, kArrayWithNul)},
        // 200 arrays, then a document type whose internal subset closes 201, then 200,000 more
        // arrays never closed: a document type belongs before the list, so this is no XML.
        {"xml with a document type inside the list", test::doctypeInsideTheListXML()},
        // The same closing tags in a document type where it belongs: they are not markup.
        {"xml whose document type holds closing tags, nested too deep",
         "<!DOCTYPE plist [<!ENTITY e '" + QByteArray("</array>").repeated(300) + "]>'>]><plist>" +
             QByteArray("<array>").repeated(300) + QByteArray("</array>").repeated(300) + "</plist>"},
        {"xml whose comments and CDATA hold closing tags, nested too deep",
         "<plist><array><!--" + QByteArray("</array>").repeated(300) + "--><string><![CDATA[" +
             QByteArray("</array>").repeated(300) + "]]></string>" + QByteArray("<array>").repeated(300) +
             QByteArray("</array>").repeated(301) + "</plist>"},
        {"xml of more nodes than the bound",
         "<plist><array>" + QByteArray("<true/>").repeated(kMaxPlistNodes) + "</array></plist>"},
        {"binary shared references 22,440 deep", test::sharedReferenceBinary(88, 255)},
        {"binary sets nested too deep", chainedBinary(200000, 1, false, 0xC0)},
        {"plain text", "hello, world\n"},
    };
    for (const auto& c : cases) {
        const QString path = home.writeFile("~/Library/Preferences/hostile.plist", c.contents);
        bool ok = true;
        EXPECT_TRUE(readPropertyListDictionary(path, &ok).isEmpty()) << c.name;
        EXPECT_FALSE(ok) << c.name;
    }
    bool ok = true;
    EXPECT_TRUE(readPropertyListDictionary(home.home() + "/absent.plist", &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_FALSE(readPropertyList(home.home() + "/absent.plist").isValid());
}

TEST(PropertyList, ReasonableNestingAndSharedReferencesStillRead) {
    EXPECT_EQ(nestingOf(propertyListFromData(nestedXML(100))), 100);
    EXPECT_EQ(nestingOf(propertyListFromData(nestedXML(100, kArrayWithBlanks))), 100);
    EXPECT_EQ(nestingOf(propertyListFromData(nestedXML(100, kArrayWithAttribute))), 100);
    // Runs that stand on each other, as deep as the bound allows.
    EXPECT_EQ(propertyListFromData(test::sharedReferenceBinary(2, 127)).toList().size(), 2);
    EXPECT_EQ(nestingOf(propertyListFromData(chainedBinary(99, 1))), 100);
    // Ten levels each referring twice to the next: 2047 nodes once expanded.
    EXPECT_EQ(nestingOf(propertyListFromData(chainedBinary(10, 2))), 11);
}

// The XML reader reads the text as XML does: what a document type, a comment, a processing
// instruction, a CDATA section or a quoted value holds is no element of the list.
TEST(PropertyList, XMLMarkupOutsideTheListsElementsIsNotRead) {
    const QByteArray opens = QByteArray("<array>").repeated(300);
    const QByteArray closes = QByteArray("</array>").repeated(300);
    const struct {
        const char* name;
        QByteArray text;
        QVariant expected;
    } cases[] = {
        {"a document type with an internal subset",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"x.dtd\" [\n<!ENTITY e '" +
             opens + "]>'>\n<!ELEMENT plist ANY>\n<!-- " + closes + " -->\n<?pi " + opens +
             " ?>\n%pe;\n]>\n<plist version=\"1.0\"><array><string>v</string></array></plist>",
         QVariantList{QString("v")}},
        {"comments and instructions between elements",
         "<plist><!-- " + opens + " --><dict><?pi " + opens +
             "?><key>k</key><!-- </dict> --><integer>7</integer>"
             "</dict></plist>",
         QVariantMap{{"k", qint64(7)}}},
        {"CDATA, a comment and references inside a string",
         "<plist><string>a<![CDATA[" + opens +
             "</string>]]>b<!-- </string> -->&lt;&#x41;&#66;&amp;</string>"
             "</plist>",
         QString("a" + QString::fromLatin1(opens) + "</string>b<AB&")},
        {"quoted attribute values holding '>'",
         "<plist version='1.0' a=\">\"><array b='>>'><true/><false /></array></plist>",
         QVariantList{true, false}},
        {"a bare value without <plist>", "<string>bare</string>", QString("bare")},
    };
    for (const auto& c : cases) {
        const QVariant value = propertyListFromData(c.text);
        EXPECT_EQ(value, c.expected) << c.name;
    }
}

TEST(PropertyList, NestingIsBoundedAtTheSameDepthWhateverTheForm) {
    // The converter counts for itself: one level past the limit reads as nothing, in every
    // form, however the opening tags are spelled.
    for (const auto& [name, atLimit, pastLimit] : {
             std::tuple{"xml", nestedXML(kMaxPlistDepth), nestedXML(kMaxPlistDepth + 1)},
             std::tuple{"xml spelled with blanks", nestedXML(kMaxPlistDepth, kArrayWithBlanks),
                        nestedXML(kMaxPlistDepth + 1, kArrayWithBlanks)},
             std::tuple{"xml spelled with an attribute", nestedXML(kMaxPlistDepth, kArrayWithAttribute),
                        nestedXML(kMaxPlistDepth + 1, kArrayWithAttribute)},
             std::tuple{"binary", chainedBinary(kMaxPlistDepth - 1, 1), chainedBinary(kMaxPlistDepth, 1)},
         }) {
        EXPECT_EQ(nestingOf(propertyListFromData(atLimit)), kMaxPlistDepth) << name;
        EXPECT_FALSE(propertyListFromData(pastLimit).isValid()) << name;
    }

    // Past either bound nothing is built at all: libplist is never given the data, and no tree
    // is left to free.
    for (const auto& [name, data] : {
             std::pair{"binary runs standing on each other, 22,440 deep",
                       test::sharedReferenceBinary(88, 255)},
             std::pair{"binary runs one level past the bound", test::sharedReferenceBinary(2, 128)},
             std::pair{"binary expanding past the node bound", chainedBinary(20, 2)},
             std::pair{"xml 200,000 deep, never closed", "<plist>" + QByteArray("<array>").repeated(200000)},
         })
        EXPECT_FALSE(parsePlist(data)) << name;

    // A tree made by any means, here by hand: the same limit, and a tree a million levels deep
    // is refused and freed without running out of stack.
    auto chain = [](int levels, bool dictionaries) {
        PlistNode root(dictionaries ? plist_new_dict() : plist_new_array());
        plist_t innermost = root.get();
        for (int i = 1; i < levels; ++i) {
            plist_t next = dictionaries ? plist_new_dict() : plist_new_array();
            if (dictionaries)
                plist_dict_set_item(innermost, "k", next);
            else
                plist_array_append_item(innermost, next);
            innermost = next;
        }
        if (!dictionaries)
            plist_array_append_item(innermost, plist_new_string("leaf"));
        return root;
    };
    for (bool dictionaries : {false, true}) {
        EXPECT_TRUE(variantFromPlist(chain(kMaxPlistDepth, dictionaries).get()).isValid()) << dictionaries;
        EXPECT_FALSE(variantFromPlist(chain(kMaxPlistDepth + 1, dictionaries).get()).isValid())
            << dictionaries;
        EXPECT_FALSE(variantFromPlist(chain(1'000'000, dictionaries).get()).isValid()) << dictionaries;
    }
}

// A kept dictionary file that no reading can take (past the parser's bounds, no regular file, too
// long) is set aside as a damaged one, once: the next reading finds no file; and the reading
// neither blocks nor reads without end.
TEST(PropertyList, HostilePlacedFilesAreSetAsideOnceUnread) {
    test::ScopedHome home;
    for (const test::HostileFile& hostile : test::hostilePropertyListFiles()) {
        SCOPED_TRACE(hostile.name);
        const QString folder = home.home() + "/Library/Preferences/" + QString::number(qHash(hostile.name));
        const QString path = folder + "/kept.plist";
        ASSERT_TRUE(test::placeHostileFile(path, hostile));
        EXPECT_FALSE(readPropertyList(path).isValid());
        const StoredDictionary first = readStoredDictionary(path);
        EXPECT_EQ(first.state, StoredDictionary::State::SetAside);
        EXPECT_TRUE(first.values.isEmpty());
        EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
        EXPECT_TRUE(QFileInfo(first.asidePath).exists() || QFileInfo(first.asidePath).isSymLink());
        EXPECT_EQ(readStoredDictionary(path).state, StoredDictionary::State::Absent);
    }
}

TEST(PropertyList, WriteReplacesTheFileAndKeepsItsPermissions) {
    test::ScopedHome home;
    const QString path = home.writeFile("~/Library/Preferences/com.tolvane.oxtalmenus.extras.plist",
                                        propertyListData(QVariantMap{{"old", true}}));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    // A second name for the old file shows whether it was rewritten in place or replaced.
    const QString link = home.home() + "/old-link.plist";
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);

    ASSERT_TRUE(writePropertyList(path, QVariantMap{{"new", qint64(2)}}, PropertyListFormat::Binary));

    EXPECT_EQ(readPropertyListDictionary(path), (QVariantMap{{"new", qint64(2)}}));
    EXPECT_EQ(readPropertyListDictionary(link), (QVariantMap{{"old", true}}));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"com.tolvane.oxtalmenus.extras.plist"});
}

TEST(PropertyList, WriteMakesTheFolderAndRefusesValuesWithoutAForm) {
    test::ScopedHome home;
    const QString path = home.home() + "/Library/Preferences/new/file.plist";
    ASSERT_TRUE(writePropertyList(path, QVariantMap{{"a", QString("b")}}));
    EXPECT_EQ(readPropertyListDictionary(path), (QVariantMap{{"a", QString("b")}}));
    const QByteArray before = contentsOf(path);
    EXPECT_FALSE(writePropertyList(path, QColor(Qt::red)));
    EXPECT_EQ(contentsOf(path), before);
}

// Writes its first argument as an unprivileged user; exit 0 when the write failed, 1 when it
// succeeded, 77 when the user cannot be changed.
OXT_TEST_CHILD(writeUnprivileged) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        return 77;
    return writePropertyList(args.value(0), QVariantMap{{"new", true}}) ? 1 : 0;
}

TEST(PropertyList, FailedWriteInAReadOnlyFolderLeavesTheOldFileWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755); // the unprivileged child must reach it
    const QString folder = dir.path() + "/Preferences";
    const QString path = folder + "/file.plist";
    ASSERT_TRUE(writePropertyList(path, QVariantMap{{"old", true}}));
    const QByteArray before = contentsOf(path);
    // Only the folder stands in the way: rewriting the file in place would succeed.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);

    // Permissions do not stop root, so the write runs in a child that gives up its privileges.
    auto child = test::startChild("writeUnprivileged", {path});
    ASSERT_TRUE(child->waitForFinished(30000));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    if (child->exitCode() == 77)
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    EXPECT_EQ(child->exitCode(), 0) << "the write claimed success";
    EXPECT_EQ(contentsOf(path), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"file.plist"});
}
