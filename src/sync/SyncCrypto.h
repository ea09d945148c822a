#pragma once

#include <QByteArray>
#include <optional>

namespace qb::crypto {

// The published algorithms through OpenSSL; nothing here is hand-made.

// `count` bytes from the system's secure generator; throws Error when the
// generator fails (never returns weak bytes).
QByteArray randomBytes(int count);

// HKDF with SHA-256 (RFC 5869).
QByteArray hkdfSha256(const QByteArray &ikm, const QByteArray &salt, const QByteArray &info, int length);

// HMAC with SHA-256 (RFC 2104).
QByteArray hmacSha256(const QByteArray &key, const QByteArray &message);

// AES-256-GCM with a 12-byte nonce and a 16-byte tag, in the combined form
// nonce, ciphertext, tag. A fresh random nonce unless one is given (tests).
// None when OpenSSL refuses (a key of the wrong size).
std::optional<QByteArray> sealGCM(const QByteArray &key, const QByteArray &plain, const QByteArray &aad = {},
                                  const QByteArray &nonce = {});
// Opens the combined form; none when it is shorter than 28 bytes, the key
// is another, or any byte changed.
std::optional<QByteArray> openGCM(const QByteArray &key, const QByteArray &combined, const QByteArray &aad = {});

// Base64url without padding ("+" -> "-", "/" -> "_", no "=").
QByteArray base64url(const QByteArray &bytes);
// Strict standard base64 with padding; none on any character outside the
// alphabet (white space included) or a wrong length.
std::optional<QByteArray> decodeBase64Strict(const QByteArray &text);

} // namespace qb::crypto
