/*
 * Checks that file readers stop at a byte limit, refuse whatever isn't a regular file and leave no
 * old text behind in the caller's buffer. Each test builds its files in a home folder of its own,
 * with FIFOs and device files as the awkward cases. One reader works on a path each time, one
 * keeps the file open between calls, and one serves files placed by others and reports why it
 * refused. The memory and processor readers are then tried on a root full of FIFOs, and the last
 * test covers stopping early once the wanted lines have been read.
 */
#include "KernelFile.h"
#include "MemoryStats.h"
#include "ProcessorStats.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace oxt;

TEST(KernelFile, ReadsRegularFilesUpToTheLimitAndNothingElse) {
    oxt::test::ScopedHome home;
    const QString folder = home.home();
    // Returns the encoded path by value. Calling constData() on the result inside a call's
    // arguments is fine, since the bytes last until the end of that full expression, but the
    // pointer must not be stored.
    const auto path = [&](const char* name) { return QFile::encodeName(folder + "/" + name); };
    home.writeFile("~/exact", QByteArray(1000, 'a'));
    home.writeFile("~/longer", QByteArray(1001, 'b'));
    home.writeFile("~/big", QByteArray(100000, 'c'));
    // Nobody writes to this FIFO, so a plain blocking open for reading would wait without end and
    // the test would hang instead of failing.
    ASSERT_EQ(::mkfifo(path("fifo").constData(), 0600), 0);

    // Old text in the buffer shows that a read replaces the contents and doesn't append to them.
    // The limit itself is allowed: 1000 bytes pass with a limit of 1000, while 1001 are refused
    // below.
    QByteArray buffer = "left from before";
    EXPECT_TRUE(readKernelFile(path("exact").constData(), buffer, 1000));
    EXPECT_EQ(buffer, QByteArray(1000, 'a'));
    EXPECT_TRUE(readKernelFile(path("big").constData(), buffer, 1 << 20)) << "longer than one read";
    EXPECT_EQ(buffer.size(), 100000);

    const struct {
        QByteArray path;
        const char* why;
    } refused[] = {
        {path("longer"), "one byte over the limit"},
        {path("fifo"), "a FIFO: never opened for a wait, never read"},
        {"/dev/zero", "a device without end"},
        {QFile::encodeName(folder), "a folder"},
        {path("missing"), "no file"},
    };
    for (const auto& r : refused) {
        // Filled again in each round, as an earlier refusal has already emptied it; otherwise the
        // check for an empty buffer would prove nothing.
        buffer = "left from before";
        EXPECT_FALSE(readKernelFile(r.path.constData(), buffer, 1000)) << r.why;
        EXPECT_TRUE(buffer.isEmpty()) << r.why;
    }
}

// Files others place (preferences, lists, tables, calendars) get the same protections, and the
// caller learns why a file was not read.
TEST(KernelFile, PlacedFilesAreReadWithTheSameProtectionsAndSayWhyNot) {
    oxt::test::ScopedHome home;
    const QString folder = home.home();
    home.writeFile("~/exact", QByteArray(1000, 'a'));
    home.writeFile("~/longer", QByteArray(1001, 'b'));
    home.writeFile("~/empty", QByteArray());
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/fifo").constData(), 0600), 0);
    // A link is judged by what it leads to: this one ends at a device and is expected as
    // NotRegular.
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(folder + "/zero").constData()), 0);

    // Starts as an error so that None afterwards shows a successful read sets the value too.
    PlacedFileError error = PlacedFileError::Unreadable;
    EXPECT_EQ(readPlacedFile(folder + "/exact", 1000, &error), QByteArray(1000, 'a'));
    EXPECT_EQ(error, PlacedFileError::None);
    // An empty file counts as read, and its result equals an empty array.
    EXPECT_EQ(readPlacedFile(folder + "/empty", 1000, &error), QByteArray());
    const struct {
        const char* name;
        PlacedFileError why;
    } refused[] = {
        {"longer", PlacedFileError::TooLarge},      {"fifo", PlacedFileError::NotRegular},
        {"zero", PlacedFileError::NotRegular},      {"missing", PlacedFileError::Absent},
        {"missing/below", PlacedFileError::Absent},
    };
    for (const auto& r : refused) {
        // A new identity for each round, so that one recorded for an earlier file can't be
        // mistaken for this one's. It is known when a file was found but turned down for its kind
        // or size; an absent path has nothing to identify.
        PlacedFileIdentity identity;
        EXPECT_FALSE(readPlacedFile(folder + "/" + r.name, 1000, &error, &identity)) << r.name;
        EXPECT_EQ(error, r.why) << r.name;
        EXPECT_EQ(checkPlacedFile(folder + "/" + r.name, 1000), r.why) << r.name;
        EXPECT_EQ(identity.known, r.why == PlacedFileError::NotRegular || r.why == PlacedFileError::TooLarge)
            << r.name;
        EXPECT_FALSE(placedFileErrorText(r.why).isEmpty());
    }
    EXPECT_EQ(checkPlacedFile(folder + "/exact", 1000), PlacedFileError::None);
    // Root may read a file whatever its mode bits say, so the check is skipped there. It comes
    // last because the file stays unreadable afterwards.
    if (::getuid() != 0) {
        ASSERT_EQ(::chmod(QFile::encodeName(folder + "/exact").constData(), 0), 0);
        EXPECT_FALSE(readPlacedFile(folder + "/exact", 1000, &error));
        EXPECT_EQ(error, PlacedFileError::Unreadable);
    }
}

TEST(KernelFile, TheMachineReadersTakeNoFIFOForAKernelFile) {
    oxt::test::ScopedHome home;
    ASSERT_TRUE(QDir(home.root()).mkpath("proc"));
    for (const char* name : {"meminfo", "stat", "loadavg"})
        ASSERT_EQ(::mkfifo(QFile::encodeName(home.root() + "/proc/" + name).constData(), 0600), 0);
    EXPECT_FALSE(MemoryStats(home.root(), 4096).read());

    // The root is global, so it is saved here and restored at the end. The checks in between are
    // EXPECT and not ASSERT, since a failed ASSERT would return before the restoring line. This
    // root is the proc folder itself, whereas MemoryStats is given the folder above it.
    const QString old = processorStatsRoot();
    setProcessorStatsRoot(home.root() + "/proc");
    QByteArray buffer;
    std::vector<ProcessorTicks> processors;
    EXPECT_FALSE(readProcessorTicks(processors, buffer));
    EXPECT_FALSE(readLoadAverage(buffer));
    setProcessorStatsRoot(old);
}

TEST(KernelFile, AFileKeptOpenIsReadAfreshFromItsStartEachTime) {
    oxt::test::ScopedHome home;
    const QString path = home.writeFile("~/counter", "first reading\n");
    const QByteArray encoded = QFile::encodeName(path);
    QByteArray buffer;
    ASSERT_TRUE(readLiveKernelFile(encoded.constData(), buffer, 1000));
    EXPECT_EQ(buffer, "first reading\n");
    {
        // Truncating keeps the same file under the name, so a descriptor that is already open sees
        // the new text. Replacing the file by a rename would leave that descriptor on the old one.
        // The second text is also shorter, 4 bytes after 14, so any remainder of the first would
        // show.
        QFile file(path); // written in place, as the kernel's texts change under one open file
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("2nd\n");
    }
    ASSERT_TRUE(readLiveKernelFile(encoded.constData(), buffer, 1000));
    EXPECT_EQ(buffer, "2nd\n");
    EXPECT_FALSE(readLiveKernelFile(encoded.constData(), buffer, 3)) << "too long is still refused";

    const QByteArray fifo = QFile::encodeName(home.home() + "/fifo");
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    EXPECT_FALSE(readLiveKernelFile(fifo.constData(), buffer, 1000));
}

// A reader that needs only the first lines stops once it has them: the text read is whole
// lines, never a line cut at the end of a read; without them it reads to the end; the limit
// and the file checks hold as before.
TEST(KernelFile, ReadingOnlyAsFarAsTheLinesWanted) {
    oxt::test::ScopedHome home;
    QByteArray text;
    for (int i = 0; i < 400; ++i)
        text += "line " + QByteArray::number(i) + " " + QByteArray(i % 7, 'x') + "\n";
    const QByteArray path = QFile::encodeName(home.writeFile("~/text", text));
    // The returned function keeps the bare pointer, so the text must outlive it; the string
    // literals passed here do.
    const auto upTo = [](const char* line) {
        return [line](QByteArrayView lines) { return lines.contains(QByteArrayView(line)); };
    };
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live);
        const auto read = [&](QByteArray& buffer, qsizetype limit, qsizetype piece,
                              const KernelFileEnough& enough) {
            return live ? readLiveKernelFile(path.constData(), buffer, limit, piece, enough)
                        : readKernelFile(path.constData(), buffer, limit, piece, enough);
        };
        for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(100), qsizetype(0)}) {
            SCOPED_TRACE(piece);
            QByteArray buffer;
            ASSERT_TRUE(read(buffer, 1 << 20, piece, upTo("line 42 ")));
            EXPECT_TRUE(buffer.endsWith('\n'));
            EXPECT_TRUE(text.startsWith(buffer));
            EXPECT_TRUE(buffer.contains("\nline 42 \n")) << "the whole line";
            if (piece > 0 && piece < 100) {
                EXPECT_LT(buffer.size(), text.size() / 2) << "no further than needed";
            }
            ASSERT_TRUE(read(buffer, 1 << 20, piece, upTo("not there")));
            EXPECT_EQ(buffer, text) << "without the lines, all of it";
            EXPECT_FALSE(read(buffer, 1000, piece, upTo("line 300 "))) << "past the limit first";
            EXPECT_TRUE(buffer.isEmpty());
        }
    }
    const QByteArray fifo = QFile::encodeName(home.home() + "/fifo");
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    QByteArray buffer;
    // A condition that is satisfied at once must not get round the check of the file's kind: the
    // FIFO is refused by both readers.
    EXPECT_FALSE(readLiveKernelFile(fifo.constData(), buffer, 1000, 10, [](QByteArrayView) { return true; }));
    EXPECT_FALSE(readKernelFile(fifo.constData(), buffer, 1000, 10, [](QByteArrayView) { return true; }));
}
