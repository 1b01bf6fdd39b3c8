#include "UpdateSignature.h"

#include <QFile>

#include <sodium.h>

#include <cstring>

namespace OXT_NS {

// Ed25519 (RFC 8032) asks for the message once when it verifies: in k = SHA-512(R || A || M). So
// the archive is hashed as it is read, piece by piece, and never held whole; the rest is the
// group equation [S]B = R + [k]A, checked as the library's own verification checks it: S below
// the group order, A and R points of the prime-order group, and [S]B - [k]A encoded as R is.
UpdateSignatureResult verifyUpdateArchive(const QString& archivePath, const QByteArray& signature, int build,
                                          int runningBuild, const QByteArray& publicKey) {
    if (publicKey.size() != 32 || sodium_init() < 0)
        return UpdateSignatureResult::NoKey;
    const auto* key = reinterpret_cast<const unsigned char*>(publicKey.constData());
    if (crypto_core_ed25519_is_valid_point(key) != 1)
        return UpdateSignatureResult::NoKey;
    if (build <= runningBuild)
        return UpdateSignatureResult::Rollback;
    if (signature.size() != 64)
        return UpdateSignatureResult::BadSignature;
    const auto* r = reinterpret_cast<const unsigned char*>(signature.constData());
    const unsigned char* s = r + 32;
    unsigned char wide[crypto_core_ed25519_NONREDUCEDSCALARBYTES] = {};
    unsigned char reduced[crypto_core_ed25519_SCALARBYTES];
    std::memcpy(wide, s, 32);
    crypto_core_ed25519_scalar_reduce(reduced, wide);
    if (std::memcmp(reduced, s, 32) != 0 || crypto_core_ed25519_is_valid_point(r) != 1)
        return UpdateSignatureResult::BadSignature;

    QFile file(archivePath);
    if (!file.open(QIODevice::ReadOnly))
        return UpdateSignatureResult::Unreadable;
    crypto_hash_sha512_state hash;
    crypto_hash_sha512_init(&hash);
    crypto_hash_sha512_update(&hash, r, 32);
    crypto_hash_sha512_update(&hash, key, 32);
    char piece[64 * 1024];
    for (;;) {
        const qint64 got = file.read(piece, sizeof piece);
        if (got < 0)
            return UpdateSignatureResult::Unreadable;
        if (got == 0)
            break;
        crypto_hash_sha512_update(&hash, reinterpret_cast<const unsigned char*>(piece), quint64(got));
    }
    const QByteArray buildText = QByteArray::number(build);
    crypto_hash_sha512_update(&hash, reinterpret_cast<const unsigned char*>(buildText.constData()),
                              quint64(buildText.size()));
    unsigned char digest[crypto_hash_sha512_BYTES];
    crypto_hash_sha512_final(&hash, digest);

    unsigned char k[crypto_core_ed25519_SCALARBYTES], sB[32], kA[32], check[32];
    crypto_core_ed25519_scalar_reduce(k, digest);
    if (crypto_scalarmult_ed25519_base_noclamp(sB, s) != 0 ||
        crypto_scalarmult_ed25519_noclamp(kA, k, key) != 0 || crypto_core_ed25519_sub(check, sB, kA) != 0)
        return UpdateSignatureResult::BadSignature;
    return sodium_memcmp(check, r, 32) == 0 ? UpdateSignatureResult::Valid
                                            : UpdateSignatureResult::BadSignature;
}

} // namespace OXT_NS
