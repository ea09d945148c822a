/*
 * Checks the sync cryptography against answers it didn't make itself. Published vectors cover
 * HKDF, HMAC and AES-GCM one by one; then a Python script given the same key derives the group's
 * names, opens a document sealed here and seals one for this code to open. That last test is
 * skipped where Python isn't installed.
 */
#include "sync/SyncCrypto.h"
#include "sync/SyncDocument.h"
#include "sync/SyncKey.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace qb;

namespace {

// fromHex skips characters that aren't hex digits, so a typing slip in a vector shows as a wrong
// result, not as an error here.
QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

} // namespace

TEST(SyncCryptoTest, HKDFMatchesRFC5869)
{
    const QByteArray ikm(22, '\x0b');
    // 42 bytes are more than one SHA-256 output (32 + 10), so the chaining between expansion
    // blocks is tested too.
    EXPECT_EQ(crypto::hkdfSha256(ikm, hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42).toHex(),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    EXPECT_EQ(crypto::hkdfSha256(ikm, {}, {}, 42).toHex(),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
}

TEST(SyncCryptoTest, HMACMatchesRFC4231)
{
    EXPECT_EQ(crypto::hmacSha256("Jefe", "what do ya want for nothing?").toHex(),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(SyncCryptoTest, GCMMatchesTheNISTVectors)
{
    struct Case {
        const char *key, *nonce, *plain, *aad, *cipher, *tag;
    };
    // From nothing to seal, through one full 16-byte block, to 60 bytes with additional data,
    // where the last block is partial (3 × 16 + 12).
    const QList<Case> cases{
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "", "",
         "530f8afbc74536b9a963b4f1c4cb738b"},
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
         "ba637b39",
         "feedfacedeadbeeffeedfacedeadbeefabaddad2",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0a"
         "bcc9f662",
         "76fc6ece0f4e1768cddf8853bb2d551b"},
    };
    for (const auto &c : cases) {
        // The nonce is given so that the output can be compared with the vector.
        const auto sealed = crypto::sealGCM(hex(c.key), hex(c.plain), hex(c.aad), hex(c.nonce));
        ASSERT_TRUE(sealed);
        // The sealed layout is nonce, ciphertext, tag; for the empty plaintext that is 12 + 0 + 16
        // = 28 bytes.
        EXPECT_EQ(sealed->toHex(), QByteArray(c.nonce) + c.cipher + c.tag);
        EXPECT_EQ(crypto::openGCM(hex(c.key), *sealed, hex(c.aad)), hex(c.plain));
        QByteArray changed = *sealed;
        // One flipped bit in the tag must make opening fail, not return text.
        changed[changed.size() - 1] = char(changed.back() ^ 1);
        EXPECT_FALSE(crypto::openGCM(hex(c.key), changed, hex(c.aad)));
    }
    // 27 bytes are one short of a nonce and a tag, so there is nothing to open.
    EXPECT_FALSE(crypto::openGCM(QByteArray(32, 0), QByteArray(27, 0)));
}

// The format checked against an implementation of its own: Python's
// cryptography derives the names and seals and opens documents.
TEST(SyncCryptoTest, AnIndependentImplementationReadsAndWritesTheSealedDocuments)
{
    if (!QFile::exists("/usr/bin/python3"))
        GTEST_SKIP() << "no python3";
    const auto key = SyncKey::random();
    SyncDocument doc{1, "device-a", "Laptop", "linux", {{"note:1", SyncItem{1700000000000, "device-a", JSONValue::from(QJsonValue("hello"))}}}};
    const QString ours = doc.sealed(key);

    // The sealing key comes from the group's key by HKDF, and group, token and channel are HMACs
    // of different labels under that key. Group and channel keep the first 32 hex digits (16
    // bytes); the token is all 32 bytes in base64url without padding. A change to a label, the
    // salt or a cut would part devices that share a key, so this script must change along with the
    // code.
    const char *script = R"PY(
import base64, hashlib, hmac, json, sys
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
inp = json.load(sys.stdin)
key = bytes.fromhex(inp["key"])
sealing = HKDF(algorithm=hashes.SHA256(), length=32, salt=b"quillbox.sync.v1", info=b"sealing v1").derive(key)
tag = lambda label: hmac.new(key, label, hashlib.sha256).digest()
box = base64.b64decode(inp["blob"], validate=True)
opened = json.loads(AESGCM(sealing).decrypt(box[:12], box[12:], None))
doc = {"v": 1, "device": "device-b", "name": "Desk", "platform": "macos",
       "items": {"pref:x": {"t": 1700000000001, "d": "device-b", "v": [1, "two"]}, "note:gone": {"t": 5, "d": "device-b"}}}
nonce = bytes(range(12))
theirs = base64.b64encode(nonce + AESGCM(sealing).encrypt(nonce, json.dumps(doc).encode(), None)).decode()
print(json.dumps({
  "group": tag(b"quillbox sync group v1").hex()[:32],
  "token": base64.urlsafe_b64encode(tag(b"quillbox sync token v1")).decode().rstrip("="),
  "channel": tag(b"quillbox sync activity ch v1").hex()[:32],
  "opened": opened, "blob": theirs}))
)PY";
    QProcess python;
    python.start("/usr/bin/python3", {"-c", script});
    ASSERT_TRUE(python.waitForStarted());
    // The key goes over as hex; the sealed document is already base64 text.
    python.write(QJsonDocument(QJsonObject{{"key", QString::fromLatin1(key.data.toHex())}, {"blob", ours}}).toJson());
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const auto answer = QJsonDocument::fromJson(python.readAllStandardOutput()).object();

    EXPECT_EQ(answer["group"].toString(), key.groupID());
    EXPECT_EQ(answer["token"].toString(), key.bearerToken());
    EXPECT_EQ(answer["channel"].toString(), key.activityChannel());
    // Compared after parsing, so the order of JSON members doesn't matter.
    EXPECT_EQ(SyncDocument::fromJson(answer["opened"].toObject()).items, doc.items);
    const auto theirs = SyncDocument::open(answer["blob"].toString(), key);
    EXPECT_EQ(theirs.device, "device-b");
    EXPECT_EQ(theirs.items.value("pref:x").v, JSONValue::from(QJsonArray{1, "two"}));
    // The script wrote this item with a time and a device but no "v": that is how a deletion
    // travels, and it reads as an item without a value.
    EXPECT_FALSE(theirs.items.value("note:gone").hasValue());
}
