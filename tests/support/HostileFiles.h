#pragma once

// Files a hostile user or program may put where the system reads a property list, built in the
// test: the spellings that passed the earlier guards, and the things that are no file at all.

#include "KernelFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace oxt::test {

inline QByteArray hostileBigEndian32(quint32 v) {
    const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

// A binary property list of the objects in `body` (after "bplist00") at `offsets`, object 0 the
// top: the offset table and the trailer added, four-byte offsets and references.
inline QByteArray withBinaryTrailer(QByteArray body, const QList<quint32>& offsets) {
    const quint64 table = quint64(body.size());
    for (quint32 offset : offsets)
        body += hostileBigEndian32(offset);
    body += QByteArray(6, '\0');
    body += char(4); // offset size
    body += char(4); // reference size
    const quint64 count = quint64(offsets.size());
    body += hostileBigEndian32(quint32(count >> 32)) + hostileBigEndian32(quint32(count));
    body += QByteArray(8, '\0'); // the top object
    body += hostileBigEndian32(quint32(table >> 32)) + hostileBigEndian32(quint32(table));
    return body;
}

// 200 arrays, then a document type whose internal subset holds 201 closing tags, then 200,000
// arrays never closed.
inline QByteArray doctypeInsideTheListXML() {
    return "<plist version=\"1.0\">" + QByteArray("<array>").repeated(200) + "<!DOCTYPE a [" +
           QByteArray("</array>").repeated(201) + "]>" + QByteArray("<array>").repeated(200000);
}

// `blocks` runs of `run` arrays one inside the other, the innermost of each run referring to the
// outermost of the run before; the top array refers to every run's outermost in order. Walked run
// by run, no walk is deeper than one run, yet the last run stands on all the others: `blocks` x
// `run` levels and, each reference expanded, about run x blocks^2 / 2 nodes (88 runs of 255: 22,440
// levels, a million nodes, 200 KB).
inline QByteArray sharedReferenceBinary(int blocks, int run) {
    QByteArray body("bplist00");
    QList<quint32> offsets;
    const int bottom = 1 + blocks * run; // one empty array below the first run
    auto outermost = [&](int block) { return 1 + block * run; };
    offsets << quint32(body.size());
    body += char(0xAF);
    body += char(0x11); // a two-byte count follows
    body += char(blocks >> 8);
    body += char(blocks & 0xFF);
    for (int b = 0; b < blocks; ++b)
        body += hostileBigEndian32(quint32(outermost(b)));
    for (int b = 0; b < blocks; ++b) {
        for (int level = 0; level < run; ++level) {
            offsets << quint32(body.size());
            body += char(0xA1);
            const bool innermost = level == run - 1;
            const int next = !innermost ? outermost(b) + level + 1 : b == 0 ? bottom : outermost(b - 1);
            body += hostileBigEndian32(quint32(next));
        }
    }
    offsets << quint32(body.size());
    body += char(0xA0);
    return withBinaryTrailer(body, offsets);
}

// What a hostile file at a path can be, besides its contents.
enum class HostilePlace {
    Contents, // a regular file with the given bytes
    FIFO,     // a named pipe no one writes to: opening it for reading blocks
    DevZero,  // a link to /dev/zero: reading it never ends
    Oversize, // a regular file one byte longer than any such file is read (sparse)
};

struct HostileFile {
    const char* name;
    HostilePlace place;
    QByteArray contents;
};

// The table every reader of placed property lists is tested with.
inline std::vector<HostileFile> hostilePropertyListFiles() {
    return {
        {"a document type inside the list", HostilePlace::Contents, doctypeInsideTheListXML()},
        {"binary shared references 22,440 deep", HostilePlace::Contents, sharedReferenceBinary(88, 255)},
        {"a FIFO", HostilePlace::FIFO, {}},
        {"a link to /dev/zero", HostilePlace::DevZero, {}},
        {"a file longer than the limit", HostilePlace::Oversize, {}},
    };
}

// Puts the file at `path` (its folder made); false when the system refuses.
inline bool placeHostileFile(const QString& path, const HostileFile& file) {
    QDir().mkpath(QFileInfo(path).path());
    QFile::remove(path);
    const QByteArray name = QFile::encodeName(path);
    switch (file.place) {
    case HostilePlace::Contents: {
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write(file.contents) == file.contents.size();
    }
    case HostilePlace::FIFO:
        return ::mkfifo(name.constData(), 0600) == 0;
    case HostilePlace::DevZero:
        return ::symlink("/dev/zero", name.constData()) == 0;
    case HostilePlace::Oversize: {
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write("<plist><array>") > 0 &&
               out.resize(kMaxPlacedFileSize + 1);
    }
    }
    return false;
}

} // namespace oxt::test
