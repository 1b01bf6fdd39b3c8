// UpdateSignatureMemory [MEGABYTES]: writes an archive of that size (300 by default) into a
// temporary folder and checks a signature over it, printing the process's peak resident memory
// before and after the check. The check reads the archive in pieces, so the peak stays near
// where it was, whatever the archive's size.
#include "UpdateSignature.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

long peakKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 300;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("update.zip"));
    {
        QFile archive(path);
        if (!archive.open(QIODevice::WriteOnly))
            return 1;
        QByteArray piece(1 << 20, '\0');
        for (long i = 0; i < megabytes; ++i) {
            piece[0] = char(i);
            archive.write(piece);
        }
    }
    const long before = peakKilobytes();
    // Any key and signature of the right form: the whole archive is hashed before the verdict.
    QByteArray key(32, '\0');
    key[0] = char(0x58);
    for (int i = 1; i < 32; ++i)
        key[i] = char(0x66);
    QByteArray signature(64, '\0');
    signature[0] = char(0x58);
    for (int i = 1; i < 32; ++i)
        signature[i] = char(0x66);
    const auto result = oxt::verifyUpdateArchive(path, signature, 404, 403, key);
    const long after = peakKilobytes();
    std::printf(
        "archive: %ld MB\npeak resident before the check: %ld KB\npeak resident after the check: %ld KB\n"
        "result: %d (1..4: refused, as this signature is no real one)\n",
        megabytes, before, after, int(result));
    return 0;
}
