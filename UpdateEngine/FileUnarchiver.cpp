/*
 * Streams an archive from a libarchive reader to a libarchive disk writer, entry by entry, and
 * stops at the first one that breaks a rule or fails. An entry is counted, its path normalised,
 * its type, link target and declared size checked, and its path and permissions rewritten before
 * archive_write_header, because that call creates it on disk. Data follows for regular files, then
 * the entry is finished. The byte total runs across entries, so unarchive owns it and copyData
 * adds to it.
 */
#include "FileUnarchiver.h"

#include <QFile>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace OXT_NS {

namespace {

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using ArchiveWriter = std::unique_ptr<archive, decltype(&archive_write_free)>;

UnpackResult copyData(archive* in, archive* out, qint64 entryLimit, qint64* total, qint64 totalLimit) {
    qint64 written = 0;
    for (;;) {
        const void* buffer = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(in, &buffer, &size, &offset);
        if (status == ARCHIVE_EOF)
            return UnpackResult::Unpacked;
        // Anything but ARCHIVE_OK ends the copy, libarchive's warnings included.
        if (status != ARCHIVE_OK)
            return UnpackResult::Unreadable;
        // Two measures are kept, since blocks of a sparse file can leave holes. A block of 4096
        // bytes at offset 1048576 raises `written`, the file's length so far, to 1052672, but adds
        // just 4096 to the total.
        written = std::max<qint64>(written, offset + qint64(size));
        *total += qint64(size);
        // Tested before the write, so the block that crosses a limit never reaches the disk;
        // reaching a limit exactly is allowed.
        if (written > entryLimit || *total > totalLimit)
            return UnpackResult::TooLarge;
        if (archive_write_data_block(out, buffer, size, offset) != ARCHIVE_OK)
            return UnpackResult::WriteFailed;
    }
}

} // namespace

QString FileUnarchiver::safeEntryPath(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return {};
    QStringList parts;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            return {};
        parts.append(part);
    }
    // Empty when nothing but "." and slashes was given, which unarchive refuses like an absolute
    // path.
    return parts.join(QLatin1Char('/'));
}

bool FileUnarchiver::linkStaysInside(const QString& entryPath, const QString& target) {
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    QStringList parts = entryPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Needs an entry path with at least one name in it; unarchive has turned empty ones away by
    // then.
    parts.removeLast(); // the link itself
    for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // Climbing is judged step by step, not by the end result. From "a/b/link", "../../c"
            // passes through the folder itself and gives "c", while "../../../c" fails at the
            // third step even if later names led back in.
            if (parts.isEmpty())
                return false;
            parts.removeLast();
        } else {
            parts.append(part);
        }
    }
    return true;
}

UnpackResult FileUnarchiver::unarchive(const QString& archivePath, const QString& folder,
                                       const UnpackLimits& limits) {
    // Reader and writer are held by unique_ptr so that the many early returns below free them.
    ArchiveReader in(archive_read_new(), &archive_read_free);
    archive_read_support_format_all(in.get());
    archive_read_support_filter_all(in.get());
    if (archive_read_open_filename(in.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) !=
        ARCHIVE_OK)
        return UnpackResult::Unreadable;

    ArchiveWriter out(archive_write_disk_new(), &archive_write_free);
    // Absolute paths and ".." are refused above (the written paths are absolute ones of ours);
    // libarchive also refuses to write through a symbolic link, so no entry lands outside the
    // folder by way of a link an earlier entry made.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                  ARCHIVE_EXTRACT_NO_OVERWRITE);

    qint64 total = 0;
    int count = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(in.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            return UnpackResult::Unreadable;
        if (++count > limits.entries)
            return UnpackResult::TooLarge;

        const char* rawPath = archive_entry_pathname(entry);
        const QString path = safeEntryPath(rawPath ? QFile::decodeName(rawPath) : QString());
        // Hard links are asked for separately because the type check below does not reveal them. A
        // null raw path has become an empty string and is refused here too.
        if (path.isEmpty() || archive_entry_hardlink(entry))
            return UnpackResult::UnsafeEntry;
        const mode_t type = archive_entry_filetype(entry);
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !linkStaysInside(path, QFile::decodeName(target)))
                return UnpackResult::UnsafeEntry;
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return UnpackResult::UnsafeEntry;
        }
        // An early refusal, before anything is created. The size is optional in an entry, so
        // copyData counts the real bytes as well.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > limits.entryBytes)
            return UnpackResult::TooLarge;

        archive_entry_set_pathname(entry, QFile::encodeName(folder + QLatin1Char('/') + path).constData());
        // Drops set-id and sticky bits and write access for group and others: 04777 becomes 0755,
        // 0666 becomes 0644.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        archive_entry_set_uid(entry, 0);
        archive_entry_set_gid(entry, 0);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return UnpackResult::WriteFailed;
        if (type == AE_IFREG) {
            const UnpackResult copied =
                copyData(in.get(), out.get(), limits.entryBytes, &total, limits.totalBytes);
            if (copied != UnpackResult::Unpacked)
                return copied;
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return UnpackResult::WriteFailed;
    }
    // Closing applies what libarchive put off, such as folder permissions and times. It is called
    // here for its result, which the unique_ptr's deleter would discard.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return UnpackResult::WriteFailed;
    return UnpackResult::Unpacked;
}

} // namespace OXT_NS
