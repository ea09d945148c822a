/*
 * Checks the two steps that put attached pictures into a mail's HTML: swapping a cid: reference
 * for another address, and turning picture bytes into a base64 data address. Both tests walk a
 * table of cases and print the failing case's input or name. Real PNG and JPEG bytes are encoded
 * through Qt, while the other inputs are written out by hand.
 */
#include "mail/text/InlinePictures.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

using namespace qb;

namespace {

// The buffer writes straight into bytes. With no encoder for the format nothing is written, so the
// result is empty and the case that uses it fails.
QByteArray picture(const char *format)
{
    QImage image(5, 4, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

TEST(InlinePictures, OnlyWholeReferencesAreReplaced)
{
    struct Case {
        const char *html;
        const char *id;
        const char *out;
    };
    // An id must match whole but in either letter case: a1 leaves a10, a1.png, a1@x and xcid:a1
    // alone. The cid: prefix goes with the id, quotes stay, and an empty id replaces nothing.
    const Case cases[] = {
        {"<img src=\"cid:a1\"><img src=\"cid:a10\">", "a1", "<img src=\"P\"><img src=\"cid:a10\">"},
        {"<img src=\"cid:a10\"><img src=\"cid:a1\">", "a10", "<img src=\"P\"><img src=\"cid:a1\">"},
        {"<img src=cid:A1><img src='CID:a1'>", "a1", "<img src=P><img src='P'>"},
        {"<div style=\"background:url(cid:a1)\">", "a1", "<div style=\"background:url(P)\">"},
        {"<img src=\"cid:a1.png\"><img src=\"cid:a1@x\"><img src=\"xcid:a1\">", "a1",
         "<img src=\"cid:a1.png\"><img src=\"cid:a1@x\"><img src=\"xcid:a1\">"},
        {"<img src=\"cid:part1.ABC@mail.example\">", "part1.ABC@mail.example", "<img src=\"P\">"},
        {"cid:a1", "a1", "P"},
        {"<img src=\"cid:a1\">", "", "<img src=\"cid:a1\">"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InlinePictures::replacingReferences(QString::fromUtf8(c.html), QString::fromUtf8(c.id), QStringLiteral("P")),
                  QString::fromUtf8(c.out))
            << c.html;
}

TEST(InlinePictures, OnlyBytesThatArePicturesGoInUnderTheirOwnKind)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<QString> type;
    };
    // The lengths 13 and 20 are needed because these bytes contain zeros, where a plain C string
    // would end.
    const Case cases[] = {
        {"png", picture("PNG"), QStringLiteral("image/png")},
        {"jpeg", picture("JPEG"), QStringLiteral("image/jpeg")},
        {"gif", QByteArray("GIF89a\x01\0\x01\0\0\0\0;", 13), QStringLiteral("image/gif")},
        {"webp", QByteArray("RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0", 20), QStringLiteral("image/webp")},
        {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\"/>", std::nullopt},
        {"html", "<html><script>alert(1)</script></html>", std::nullopt},
        {"png signature alone", "\x89PNG\r\n\x1a\n<html>", std::nullopt},
        {"text", "QUJD", std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(InlinePictures::rasterType(c.bytes), c.type) << c.name;
        // Bytes without a raster type must get no address at all.
        const auto address = InlinePictures::dataAddress(c.bytes);
        EXPECT_EQ(address.has_value(), c.type.has_value()) << c.name;
        if (address) {
            EXPECT_EQ(*address, QStringLiteral("data:") + *c.type + QStringLiteral(";base64,")
                                    + QString::fromLatin1(c.bytes.toBase64()))
                << c.name;
        }
    }
}
