// Installing an update: the signature is checked before anything is unpacked, unpacking refuses
// every entry that could land outside its folder, and the installed application is either
// replaced whole or left as it was.

#include "UpdateInstaller.h"

#include "UpdateTestSupport.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace oxt;
using namespace oxt::test;

namespace {

// Gives each test an installed application whose marker file reads "old", a signing key and a way
// to build requests. After installUpdate the marker tells whether the application was replaced
// ("new") or left alone ("old").
class UpdateInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        installed = home.root() + "/Applications/Oxtal Menus.app";
        QDir().mkpath(installed + "/Contents");
        writeFile(installed + "/Contents/marker", "old");
    }
    // Returns void because ASSERT_TRUE needs that. A failed open ends only this function, not the
    // calling test. The file closes on return, so the bytes are on disk before anything reads
    // them.
    static void writeFile(const QString& path, const QByteArray& data) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    // Builds a request that should succeed unless the caller spoils it: build 404 over a running
    // 403, signed with the fixture's key. Every call writes to the same path, so a later request
    // replaces the archive an earlier one points to.
    UpdateInstallRequest request(const QByteArray& archive, int build = 404,
                                 const QByteArray& signature = {}) {
        const QString path = scratch.path() + "/update.zip";
        QFile::remove(path);
        writeFile(path, archive);
        UpdateInstallRequest r;
        r.archivePath = path;
        r.build = build;
        r.runningBuild = 403;
        // A null signature means "sign it here", so an argument left out gives a good one. The
        // build is signed together with the bytes, which ties a signature to one build number.
        r.signature = signature.isNull() ? key.sign(archive, build) : signature;
        r.publicKey = key.publicKey();
        r.installedPath = installed;
        return r;
    }
    QByteArray installedMarker() const { return readAll(installed + "/Contents/marker"); }

    ScopedHome home;
    QTemporaryDir scratch;
    SigningKey key;
    QString installed;
    DirectApplicationReplacer replacer;
};

} // namespace

TEST_F(UpdateInstallerTest, SignedArchiveReplacesTheInstalledApplication) {
    // The archive goes through the whole path in one call: signature, unpacking, then the swap
    // through the replacer.
    ASSERT_EQ(installUpdate(request(makeArchive(applicationEntries("new"))), replacer),
              UpdateInstallResult::Installed);
    EXPECT_EQ(installedMarker(), "new");
    // The link inside the bundle survives as a link; set-id bits do not.
    EXPECT_EQ(QFileInfo(installed + "/Contents/current").symLinkTarget(),
              QFileInfo(installed + "/Contents/MacOS").absoluteFilePath());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(installed + "/Contents/MacOS/OxtalMenus").constData(), &info), 0);
    // The mask 07000 covers the set-user, set-group and sticky bits. The owner's execute bit,
    // 0100, has to survive or the application could not be started.
    EXPECT_EQ(info.st_mode & 07000, 0u);
    EXPECT_NE(info.st_mode & 0100, 0u);
    // Nothing of the swap is left beside it.
    EXPECT_EQ(
        QDir(home.root() + "/Applications").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{"Oxtal Menus.app"});
}

TEST_F(UpdateInstallerTest, SignatureRefusalsLeaveTheApplicationUntouched) {
    const QByteArray archive = makeArchive(applicationEntries("new"));
    SigningKey other;
    // The bytes in "served" are written back before each install, because building the later
    // requests has overwritten the file the earlier ones name.
    struct Case {
        const char* name;
        UpdateInstallRequest request;
        QByteArray served;
    };
    UpdateInstallRequest tampered = request(archive);
    // One flipped bit in an otherwise good signature is enough for a refusal.
    tampered.signature[10] = char(tampered.signature[10] ^ 1);
    UpdateInstallRequest noKey = request(archive);
    // A missing public key must end in a refusal; it must not switch the check off.
    noKey.publicKey.clear();
    const QByteArray cut = archive.left(archive.size() / 2);
    // Builds 402 and 403 carry good signatures and are refused only for not being above the
    // running 403. Build 405 is new enough but carries the signature made for 404.
    for (const Case& c :
         {Case{"bad signature", tampered, archive},
          Case{"another key", request(archive, 404, other.sign(archive, 404)), archive},
          Case{"signed for another build", request(archive, 405, key.sign(archive, 404)), archive},
          Case{"older build", request(archive, 402), archive},
          Case{"same build", request(archive, 403), archive}, Case{"no key built in", noKey, archive},
          Case{"truncated", request(cut, 404, key.sign(archive, 404)), cut}}) {
        // The cases share one archive file: put this one's bytes back.
        writeFile(c.request.archivePath, c.served);
        EXPECT_EQ(installUpdate(c.request, replacer), UpdateInstallResult::SignatureRefused) << c.name;
        EXPECT_EQ(installedMarker(), "old") << c.name;
    }
}

TEST_F(UpdateInstallerTest, HostileArchivesAreRefusedBeforeAnythingLeavesTheirFolder) {
    const QString outside = home.root() + "/outside";
    // The extra entries follow a complete, ordinary application, so the refusal can only come from
    // them. "expected" is the unpacker's own reason, which the installer's result does not tell.
    struct Case {
        const char* name;
        std::vector<ArchiveEntry> extra;
        bool tar;
        UnpackResult expected;
    };
    const Case cases[] = {
        {"dot-dot path",
         {{ArchiveEntry::File, "Oxtal Menus.app/../../outside", "x", {}}},
         false,
         UnpackResult::UnsafeEntry},
        {"absolute path",
         {{ArchiveEntry::File, QFile::encodeName(outside), "x", {}}},
         false,
         UnpackResult::UnsafeEntry},
        {"link out",
         {{ArchiveEntry::Link, "Oxtal Menus.app/Contents/out", {}, "../../../outside"}},
         false,
         UnpackResult::UnsafeEntry},
        {"absolute link",
         {{ArchiveEntry::Link, "Oxtal Menus.app/out", {}, QFile::encodeName(outside)}},
         false,
         UnpackResult::UnsafeEntry},
        {"hard link",
         {{ArchiveEntry::HardLink, "Oxtal Menus.app/hard", {}, "/etc/passwd"}},
         true,
         UnpackResult::UnsafeEntry},
        {"oversized entry",
         {{ArchiveEntry::File, "Oxtal Menus.app/big", QByteArray(4096, 'b'), {}}},
         false,
         UnpackResult::TooLarge},
    };
    for (const Case& c : cases) {
        std::vector<ArchiveEntry> entries = applicationEntries("new");
        entries.insert(entries.end(), c.extra.begin(), c.extra.end());
        const QByteArray archive = makeArchive(entries, c.tar);
        UpdateInstallRequest r = request(archive);
        // Lowered so that the 4096-byte entry is over the limit. The ordinary entries have to stay
        // within 1024 bytes, or the other cases would report TooLarge instead of UnsafeEntry.
        r.limits.entryBytes = 1024;
        EXPECT_EQ(installUpdate(r, replacer), UpdateInstallResult::UnpackRefused) << c.name;
        EXPECT_EQ(installedMarker(), "old") << c.name;
        EXPECT_FALSE(QFileInfo::exists(outside)) << c.name;

        QTemporaryDir folder;
        // installUpdate answers UnpackRefused for both reasons, so the archive is unpacked again
        // directly, into a fresh folder, to see which one applied.
        EXPECT_EQ(FileUnarchiver::unarchive(r.archivePath, folder.path(), r.limits), c.expected) << c.name;
    }
}

TEST_F(UpdateInstallerTest, SignedButDamagedOrEmptyArchives) {
    // A cut-off archive that was signed as it is: the signature holds, unpacking does not. The
    // cut falls inside a file's data (bytes that do not compress, so the data is most of it).
    std::vector<ArchiveEntry> entries = applicationEntries("new");
    QByteArray noise(64 * 1024, '\0');
    // A fixed seed gives the same bytes on every run. Unsigned arithmetic wraps at 32 bits, and
    // the top byte is taken because the low bits of such a generator repeat quickly. The first
    // step gives 1664525 + 1013904223 = 1015568748, whose top byte is 60.
    quint32 seed = 1;
    for (char& byte : noise)
        byte = char((seed = seed * 1664525u + 1013904223u) >> 24);
    entries.push_back({ArchiveEntry::File, "Oxtal Menus.app/Contents/data", noise, {}});
    const QByteArray archive = makeArchive(entries);
    // request() signs the shortened bytes it is given, so the signature check passes and the
    // failure has to come from unpacking.
    EXPECT_EQ(installUpdate(request(archive.left(archive.size() * 3 / 4)), replacer),
              UpdateInstallResult::UnpackRefused);
    // An archive without the application replaces nothing.
    EXPECT_EQ(installUpdate(request(makeArchive({{ArchiveEntry::File, "readme", "hi", {}}})), replacer),
              UpdateInstallResult::NoApplication);
    // Checked once for both attempts: neither the damaged archive nor the one without an
    // application may touch what is installed.
    EXPECT_EQ(installedMarker(), "old");
}

// An empty result means the entry is refused. "a/../b" is refused although it would end up inside
// as "b": a parent step in an entry's path is not resolved. "./" is refused because nothing is
// left once it is cleaned.
TEST(FileUnarchiver, EntryPathsAndLinkTargets) {
    EXPECT_EQ(FileUnarchiver::safeEntryPath("./a//b/"), "a/b");
    EXPECT_EQ(FileUnarchiver::safeEntryPath("a/./b"), "a/b");
    EXPECT_EQ(FileUnarchiver::safeEntryPath("a/../b"), "");
    EXPECT_EQ(FileUnarchiver::safeEntryPath("/a"), "");
    EXPECT_EQ(FileUnarchiver::safeEntryPath("./"), "");
    // Link targets may climb, and are followed from the folder holding the link: "a/b/link" to
    // "../c" gives "a/c". From "a/link", "../../c" climbs one level above the root, and so does
    // ".." from a link at the root itself.
    EXPECT_TRUE(FileUnarchiver::linkStaysInside("a/b/link", "../c"));
    EXPECT_TRUE(FileUnarchiver::linkStaysInside("a/link", "b/../c"));
    EXPECT_FALSE(FileUnarchiver::linkStaysInside("a/link", "../../c"));
    EXPECT_FALSE(FileUnarchiver::linkStaysInside("link", ".."));
    EXPECT_FALSE(FileUnarchiver::linkStaysInside("a/link", "/etc"));
    EXPECT_FALSE(FileUnarchiver::linkStaysInside("a/link", ""));
}

TEST_F(UpdateInstallerTest, AFailedReplacementReportsIt) {
    // The installed application's folder cannot be made (a file stands in its way).
    writeFile(home.root() + "/Blocked", "a file");
    UpdateInstallRequest r = request(makeArchive(applicationEntries("new")));
    // A path below a plain file cannot be created whatever the user's rights, so this fails even
    // when the tests run as root, where a read-only folder might not.
    r.installedPath = home.root() + "/Blocked/Oxtal Menus.app";
    EXPECT_EQ(installUpdate(r, replacer), UpdateInstallResult::ReplaceFailed);
    // The file in the way is neither removed nor overwritten by the failed attempt.
    EXPECT_EQ(readAll(home.root() + "/Blocked"), "a file");
}

// The check reads the archive piece by piece; it must agree with the library's one-shot Ed25519
// verification on every size (pieces are 64 KiB), and refuse what that refuses.
TEST(UpdateSignature, AgreesWithTheOneShotVerifierOnEverySizeAndRefusesAltered) {
    QTemporaryDir folder;
    const QString path = folder.filePath("update.zip");
    SigningKey key, other;
    // Truncating matters because the same path is reused: a shorter archive must not keep the tail
    // of a longer one. The file closes when the lambda returns, before it is verified.
    const auto write = [&](const QByteArray& data) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(data);
    };
    // The sizes sit around the piece boundary: nothing, one byte, one below, exactly one piece,
    // one above, and three full pieces with 17 bytes left over.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(65535), qsizetype(65536),
                                 qsizetype(65537), qsizetype(3 * 65536 + 17)}) {
        QByteArray data(size, '\0');
        for (qsizetype i = 0; i < size; ++i)
            data[i] = char((i * 7919 + size) & 0xff);
        write(data);
        const QByteArray signature = key.sign(data, 404);
        EXPECT_EQ(verifyUpdateArchive(path, signature, 404, 403, key.publicKey()),
                  UpdateSignatureResult::Valid)
            << size;
        EXPECT_EQ(verifyUpdateArchive(path, other.sign(data, 404), 404, 403, key.publicKey()),
                  UpdateSignatureResult::BadSignature)
            << size;
        // 405 is also newer than the running 403, so the only ground for refusal is that the
        // signature was made for 404.
        EXPECT_EQ(verifyUpdateArchive(path, signature, 405, 403, key.publicKey()),
                  UpdateSignatureResult::BadSignature)
            << size;
        // An Ed25519 signature is two halves of 32 bytes, R and then S. These are the first and
        // last byte of each half.
        for (const int flipped : {0, 31, 32, 63}) {
            QByteArray altered = signature;
            altered[flipped] = char(altered[flipped] ^ 0x01);
            EXPECT_EQ(verifyUpdateArchive(path, altered, 404, 403, key.publicKey()),
                      UpdateSignatureResult::BadSignature)
                << size << " byte " << flipped;
        }
        // An empty archive has no byte to alter. For size 1 the index is 1 / 2 = 0, still in
        // range.
        if (size > 0) {
            data[size / 2] = char(data[size / 2] ^ 0x80);
            write(data);
            EXPECT_EQ(verifyUpdateArchive(path, signature, 404, 403, key.publicKey()),
                      UpdateSignatureResult::BadSignature)
                << size;
        }
    }

    // S + L (the group's order) satisfies the same equation: a second signature for the same
    // archive, which the one-shot verification refuses, and so must this one.
    write("archive");
    QByteArray signature = key.sign("archive", 404);
    // Stored lowest byte first, like S in the signature, so the addition below can run upwards
    // from index 0.
    static const unsigned char kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                             0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                             0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    int carry = 0;
    for (int i = 0; i < 32; ++i) {
        // Adds with carry, byte by byte: 0x20 + 0xed = 0x10d stores 0x0d and carries 1. The cast
        // is needed because char may be signed, and a negative byte would spoil the sum. No carry
        // is left at the end, since S is below L and twice L still fits in 32 bytes.
        const int sum = (unsigned char)signature[32 + i] + kOrder[i] + carry;
        signature[32 + i] = char(sum & 0xff);
        carry = sum >> 8;
    }
    EXPECT_EQ(verifyUpdateArchive(path, signature, 404, 403, key.publicKey()),
              UpdateSignatureResult::BadSignature);
    // A key that is no point of the group.
    EXPECT_EQ(verifyUpdateArchive(path, key.sign("archive", 404), 404, 403, QByteArray(32, '\xff')),
              UpdateSignatureResult::NoKey);
}
