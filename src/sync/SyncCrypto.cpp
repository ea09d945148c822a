/*
 * Thin wrappers over OpenSSL and Qt's base64 that keep no state between calls. Sealing and opening
 * share one layout, so a change to the nonce or tag size must reach both and makes earlier boxes
 * unreadable. Random bytes and key derivation throw on failure, while sealing, opening and strict
 * decoding return none. Sealing can still throw when it has to draw its own nonce.
 */
#include "sync/SyncCrypto.h"

#include "platform/base/Error.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <memory>

namespace qb::crypto {

namespace {

constexpr int nonceSize = 12;
constexpr int tagSize = 16;

// Frees the context on every early return in the seal and open functions.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// The pointer is good only while the array lives unchanged.
const unsigned char *bytes(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

} // namespace

QByteArray randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    // The buffer starts uninitialized, so a failed fill must throw rather than hand it out. A
    // count of zero skips the call and gives an empty array.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), count) != 1)
        throw Error(QStringLiteral("The system's random generator failed."), QStringLiteral("RAND_bytes failed"));
    return out;
}

QByteArray hkdfSha256(const QByteArray &ikm, const QByteArray &salt, const QByteArray &info, int length)
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr),
                                                                    &EVP_PKEY_CTX_free);
    QByteArray out(length, Qt::Uninitialized);
    // Goes in as the room available and comes back as the bytes written.
    size_t outLength = size_t(length);
    // The chain stops at the first failure, and initialization must precede the parameters. HKDF
    // with SHA-256 yields at most 255 * 32 = 8160 bytes, so a longer request ends in the throw.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0
        || EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), bytes(salt), int(salt.size())) <= 0
        || EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), bytes(ikm), int(ikm.size())) <= 0
        || EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), bytes(info), int(info.size())) <= 0
        || EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &outLength) <= 0
        || outLength != size_t(length))
        throw Error(QStringLiteral("A key could not be derived."), QStringLiteral("HKDF failed"));
    return out;
}

QByteArray hmacSha256(const QByteArray &key, const QByteArray &message)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()), bytes(message), size_t(message.size()), digest, &length))
        throw Error(QStringLiteral("A key could not be derived."), QStringLiteral("HMAC failed"));
    // The buffer has room for the largest digest; only the 32 bytes SHA-256 wrote are copied.
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

std::optional<QByteArray> sealGCM(const QByteArray &key, const QByteArray &plain, const QByteArray &aad,
                                  const QByteArray &givenNonce)
{
    // OpenSSL gets a bare pointer and reads 32 bytes whatever the array holds, so the size is
    // checked first.
    if (key.size() != 32)
        return std::nullopt;
    // A nonce must not repeat under one key, or GCM loses both secrecy and authentication.
    const QByteArray nonce = givenNonce.isEmpty() ? randomBytes(nonceSize) : givenNonce;
    if (nonce.size() != nonceSize)
        return std::nullopt;
    CipherContext ctx(EVP_CIPHER_CTX_new());
    QByteArray out = nonce;
    // For 100 bytes of plaintext the box is 128: nonce at 0, ciphertext at 12, tag at 112.
    out.resize(nonceSize + plain.size() + tagSize);
    auto *cipher = reinterpret_cast<unsigned char *>(out.data()) + nonceSize;
    int length = 0;
    // The cipher is chosen first, then the nonce length, and only then are key and nonce loaded.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1)
        return std::nullopt;
    // A null output marks the bytes as authenticated but not encrypted. They must come before the
    // plaintext and be given again to open the box.
    if (!aad.isEmpty() && EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(aad), int(aad.size())) != 1)
        return std::nullopt;
    if (!plain.isEmpty() && EVP_EncryptUpdate(ctx.get(), cipher, &length, bytes(plain), int(plain.size())) != 1)
        return std::nullopt;
    int finalLength = 0;
    // The tag exists only after the final step, and goes right behind the ciphertext.
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + plain.size(), &finalLength) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, cipher + plain.size()) != 1)
        return std::nullopt;
    return out;
}

std::optional<QByteArray> openGCM(const QByteArray &key, const QByteArray &combined, const QByteArray &aad)
{
    // Exactly 28 bytes is a valid box with empty plaintext; anything less could not be split
    // below.
    if (key.size() != 32 || combined.size() < nonceSize + tagSize)
        return std::nullopt;
    const QByteArray nonce = combined.left(nonceSize);
    const QByteArray cipher = combined.mid(nonceSize, combined.size() - nonceSize - tagSize);
    QByteArray tag = combined.right(tagSize);
    CipherContext ctx(EVP_CIPHER_CTX_new());
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    int length = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1)
        return std::nullopt;
    if (!aad.isEmpty() && EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes(aad), int(aad.size())) != 1)
        return std::nullopt;
    if (!cipher.isEmpty()
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &length, bytes(cipher),
                             int(cipher.size()))
               != 1)
        return std::nullopt;
    // The expected tag must be set before the final step, which compares it.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) != 1)
        return std::nullopt;
    int finalLength = 0;
    // Until this succeeds the decrypted bytes are unauthenticated, so a failure discards them.
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + cipher.size(), &finalLength)
        != 1)
        return std::nullopt;
    return plain;
}

QByteArray base64url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::optional<QByteArray> decodeBase64Strict(const QByteArray &text)
{
    // "YQ==" passes, while "YQ" without its padding stops here. Empty text decodes to an empty
    // array.
    if (text.size() % 4 != 0)
        return std::nullopt;
    auto r = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (r.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return r.decoded;
}

} // namespace qb::crypto
