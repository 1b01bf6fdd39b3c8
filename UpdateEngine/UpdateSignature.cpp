#include "UpdateSignature.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace OXT_NS {

UpdateSignatureResult verifyUpdateArchive(const QString& archivePath, const QByteArray& signature, int build,
                                          int runningBuild, const QByteArray& publicKey) {
    if (publicKey.size() != 32)
        return UpdateSignatureResult::NoKey;
    if (build <= runningBuild)
        return UpdateSignatureResult::Rollback;
    if (signature.size() != 64)
        return UpdateSignatureResult::BadSignature;

    QFile file(archivePath);
    if (!file.open(QIODevice::ReadOnly))
        return UpdateSignatureResult::Unreadable;
    // Ed25519 verifies the whole message at once; the archive is bounded by the download's limit.
    QByteArray message = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return UpdateSignatureResult::Unreadable;
    message.append(QByteArray::number(build));

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.constData()), 32),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return UpdateSignatureResult::NoKey;
    const int verified =
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                         size_t(signature.size()),
                         reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
    return verified == 1 ? UpdateSignatureResult::Valid : UpdateSignatureResult::BadSignature;
}

} // namespace OXT_NS
