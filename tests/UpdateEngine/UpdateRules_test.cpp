// The version check's decisions: version comparisons, the version file, the offer and its texts.

#include "UpdateRules.h"

#include <gtest/gtest.h>

using namespace oxt;

// Missing parts count as zero, so "4.0" equals "4" and an empty text equals "0". Parts are
// numbers, not decimals: "10.10" is above "10.8" because 10 is above 8.
TEST(UpdateRules, DottedVersionsCompareAsIntegersPartByPart) {
    struct Case {
        const char *a, *b;
        int sign;
    };
    for (const Case& c :
         {Case{"10.10", "10.8", 1}, Case{"10.8", "10.10", -1}, Case{"4.0", "4", 0}, Case{"4.0.1", "4.0", 1},
          Case{"12.0", "12", 0}, Case{"", "0", 0}, Case{"5.0", "4.99", 1}}) {
        const int result = compareDottedVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        // Only the sign of the result is relied on, so it is reduced to 1, 0 or -1 first: a result
        // of -3 becomes 0 - 1 = -1.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(UpdateRules, SystemVersionIsMajorDotMinorOfOSRelease) {
    // The value may be quoted or bare, and a missing minor part becomes 0. Parts are read as
    // integers, so "22.04" gives "22.4". Without a VERSION_ID the answer is "0.0", which
    // platformSupported takes as unknown.
    EXPECT_EQ(systemVersionFromOSRelease("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"), "12.0");
    EXPECT_EQ(systemVersionFromOSRelease("VERSION_ID=22.04\n"), "22.4");
    EXPECT_EQ(systemVersionFromOSRelease("NAME=Arch\n"), "0.0");
    EXPECT_EQ(systemVersionFromOSRelease(""), "0.0");
}

TEST(UpdateRules, PlatformSupport) {
    // The required platform comes first, the running system second; equal versions pass. An empty
    // or "0" requirement asks for nothing.
    EXPECT_FALSE(platformSupported("10.8", "10.7"));
    EXPECT_TRUE(platformSupported("10.7", "10.7"));
    EXPECT_TRUE(platformSupported("10.8", "0.0")); // the system's version unknown
    EXPECT_TRUE(platformSupported("", "10.7"));
    EXPECT_TRUE(platformSupported("0", "10.7"));
    // As floats 10.10 would read as 10.1 and pass on 10.8.
    EXPECT_FALSE(platformSupported("10.10", "10.8"));
}

TEST(UpdateRules, VersionFileOfferIsTheRootOrWithAlphaItsLastChild) {
    const QByteArray file =
        "<version version=\"4.1\" build=\"404\" platform=\"10.6\" url=\"https://u/a.zip\""
        " releasenotes=\"https://u/notes\" date=\"1300000000\">"
        "<beta version=\"4.2\" build=\"410\"/><alpha version=\"4.3\" build=\"420\"/></version>";
    // The same object is filled by every parse below, so a later call has to overwrite the fields
    // checked here.
    VersionOffer offer;
    ASSERT_EQ(parseVersionFile(file, false, &offer), VersionFileResult::Offer);
    EXPECT_EQ(offer.build, 404);
    EXPECT_EQ(offer.version, "4.1");
    EXPECT_EQ(offer.url, "https://u/a.zip");
    EXPECT_EQ(offer.platform, "10.6");
    // With alpha wanted, the last child (420) wins over both the root (404) and the beta before it
    // (410).
    ASSERT_EQ(parseVersionFile(file, true, &offer), VersionFileResult::Offer);
    EXPECT_EQ(offer.build, 420);
    EXPECT_EQ(offer.version, "4.3");
    // Alpha with no children keeps the root.
    ASSERT_EQ(parseVersionFile("<version build=\"404\"/>", true, &offer), VersionFileResult::Offer);
    EXPECT_EQ(offer.build, 404);

    // Text that is not XML and a root left unclosed are both Unreadable. NotAVersion is kept for
    // well-formed XML whose root has another name.
    EXPECT_EQ(parseVersionFile("not xml at all", false, &offer), VersionFileResult::Unreadable);
    EXPECT_EQ(parseVersionFile("<version build=\"404\">", false, &offer), VersionFileResult::Unreadable);
    EXPECT_EQ(parseVersionFile("<release build=\"404\"/>", false, &offer), VersionFileResult::NotAVersion);
    // Entities are refused outright rather than expanded.
    EXPECT_EQ(
        parseVersionFile("<!DOCTYPE version [<!ENTITY a \"aaaa\">]><version build=\"&a;\"/>", false, &offer),
        VersionFileResult::Unreadable);
}

TEST(UpdateRules, OfferDecision) {
    // An empty "skipped" means that no version was skipped; the offer's version is compared only
    // when there is one.
    struct Case {
        const char* name;
        int build;
        const char* version;
        const char* platform;
        bool userInitiated;
        std::optional<float> skipped;
        const char* system;
        OfferDecision expected;
    };
    // The build number decides what is newer: 404 is offered although its version is still 4.0,
    // and a missing build (0) is not, although its version is 4.1. A check the user asked for
    // overrides a skipped version but not an unsupported platform.
    const Case cases[] = {
        {"same build", 403, "4.0", "", false, {}, "12.0", OfferDecision::NotNewer},
        {"older build", 402, "4.0", "", true, {}, "12.0", OfferDecision::NotNewer},
        {"newer build", 404, "4.0", "", false, {}, "12.0", OfferDecision::Offer},
        {"missing build", 0, "4.1", "", true, {}, "12.0", OfferDecision::NotNewer},
        {"skipped, automatic", 410, "4.1", "", false, 4.1f, "12.0", OfferDecision::Skipped},
        {"skipped, asked", 410, "4.1", "", true, 4.1f, "12.0", OfferDecision::Offer},
        {"another skipped", 410, "4.1", "", false, 4.0f, "12.0", OfferDecision::Offer},
        {"platform too new", 410, "4.1", "10.8", true, {}, "10.7", OfferDecision::PlatformUnsupported},
        {"system unknown", 410, "4.1", "10.8", true, {}, "0.0", OfferDecision::Offer},
    };
    for (const Case& c : cases) {
        VersionOffer offer;
        offer.build = c.build;
        offer.version = QString::fromLatin1(c.version);
        offer.platform = QString::fromLatin1(c.platform);
        // The fields are filled by position: running build, whether the user asked, the skipped
        // version, and the system's version.
        OfferContext context{403, c.userInitiated, c.skipped, QString::fromLatin1(c.system)};
        EXPECT_EQ(decideOffer(offer, context), c.expected) << c.name;
    }
}

TEST(UpdateRules, UpdateInfoKeepsItsFormat) {
    VersionOffer offer;
    offer.version = "4.1";
    offer.build = 404;
    offer.url = "https://u/a.zip";
    offer.date = 1300000000;
    offer.paidUpdateVersion = "5.0";
    QVariantMap info = makeUpdateInfo(offer, 4.0f, 403);
    // The build is stored as a double although it is a whole number; readers of the map depend on
    // that type.
    EXPECT_EQ(info.value("build").typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(info.value("versionBuild").toDouble(), 404);
    EXPECT_DOUBLE_EQ(info.value("currentVersionBuild").toDouble(), 403);
    EXPECT_FLOAT_EQ(info.value("version").toFloat(), 4.1f);
    EXPECT_EQ(info.value("url").toString(), "https://u/a.zip");
    EXPECT_EQ(info.value("date").toDateTime().toSecsSinceEpoch(), 1300000000);
    // No release notes were set, so the key is left out instead of holding an empty text.
    EXPECT_FALSE(info.contains("releaseNotes"));
    // The paid pair only comes with its page.
    EXPECT_FALSE(info.contains("paidUpdateVersion"));
    // Adding the page is the only change, and it is what brings the paid version into the map.
    offer.paidUpdateInfo = "https://u/paid";
    info = makeUpdateInfo(offer, 4.0f, 403);
    EXPECT_FLOAT_EQ(info.value("paidUpdateVersion").toFloat(), 5.0f);

    // The paid version is compared part by part with the other one and has to be above it: "4.10"
    // beats "4.9", though as decimals it would be lower. Equal versions and an empty paid version
    // do not count.
    EXPECT_TRUE(isPaidUpdate("4.10", "4.9"));
    EXPECT_FALSE(isPaidUpdate("4.0", "4.0"));
    EXPECT_FALSE(isPaidUpdate("", "4.0"));
    // 4.1f is really about 4.0999999, so the text has to be rounded to give back "4.1".
    EXPECT_EQ(versionTextOfNumber(4.1f), "4.1");
}

TEST(UpdateRules, Texts) {
    // When both versions read the same, the builds are added to tell them apart; otherwise two
    // decimals are enough.
    VersionTexts same = versionTexts(4.0f, 405, 4.0f, 403);
    EXPECT_EQ(same.offered, "4.00 (405)");
    EXPECT_EQ(same.current, "4.00 (403)");
    VersionTexts newer = versionTexts(4.1f, 410, 4.0f, 403);
    EXPECT_EQ(newer.offered, "4.10");
    EXPECT_EQ(newer.current, "4.00");

    // Units step by 1024: 512000 / 1024 = 500 and 5242880 / 1048576 = 5. Kilobytes are shown
    // whole, larger units with two decimals.
    EXPECT_EQ(formattedBandwidth(512000), "500KB");
    EXPECT_EQ(formattedBandwidth(5242880), "5.00MB");
    EXPECT_EQ(formattedBandwidth(1024.0 * 1024 * 1024 * 1.5), "1.50GB");
}

TEST(UpdateRules, Addresses) {
    const QUrl check = versionFileAddress(QUrl("https://updates.example/"), 4.0f, "10.7");
    EXPECT_EQ(check.toString(), "https://updates.example/oxtalmenus4/version.xml?v=4.00&p=10.7");
    // Here "v" carries the build (403), while in the version file's address it carries the version
    // with two decimals.
    EXPECT_EQ(releaseNotesAddress("https://u/notes.html", 403, "12.0", "de").toString(),
              "https://u/notes.html?v=403&p=12.0&lang=de");

    struct Case {
        const char* address;
        bool allowed;
    };
    for (const Case& c : {Case{"https://updates.example/x", true}, Case{"http://127.0.0.1:8080/x", true},
                          Case{"http://[::1]/x", true}, Case{"http://updates.example/x", false},
                          Case{"http://localhost/x", false}, Case{"http://10.0.0.1/x", false},
                          Case{"ftp://127.0.0.1/x", false}, Case{"file:///etc/passwd", false},
                          Case{"https://user:pw@updates.example/x", false}, Case{"", false}})
        EXPECT_EQ(isAllowedUpdateAddress(QUrl(QString::fromLatin1(c.address))), c.allowed) << c.address;
}

TEST(ReleaseNotes, AskInTheUsersFirstLanguageAndInEnglishForTheCLocale) {
    // Only the first language counts. "C" and "POSIX", with or without an encoding suffix, name no
    // human language and fall back to English, as does an empty list.
    for (const auto& [languages, expected] :
         std::vector<std::pair<QStringList, QString>>{{{"de-DE", "en-US"}, "de-DE"},
                                                      {{"fr"}, "fr"},
                                                      {{"C"}, "en"},
                                                      {{"POSIX"}, "en"},
                                                      {{"C.UTF-8"}, "en"},
                                                      {{}, "en"}})
        EXPECT_EQ(releaseNotesLanguage(languages), expected) << languages.join(',').toStdString();
}
