/*
 * Checks the value types that carry folders, bodies and outgoing mail: how they are read from JSON
 * and written back, and when two of them are equal. Decoding is strict about required keys and
 * value types and throws DecodingError, while an optional field may be missing or null. Equality
 * has to notice a change in any field tried here, including the difference between an empty value
 * and an absent one.
 */
#include "mail/model/FolderPage.h"
#include "mail/model/OutgoingMessage.h"
#include "mail/model/RemoteBody.h"
#include "mail/model/RemoteFolder.h"
#include "platform/base/Json.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace qb;

namespace {

TEST(RemoteBodyJson, OptionalTextsAndRequiredAttachments)
{
    const auto empty = RemoteBody::fromJson(json::parseObject(R"({"attachments":[],"text":null})"));
    EXPECT_FALSE(empty.text);
    EXPECT_FALSE(empty.html);
    // Both texts may be missing, but the attachments key may not, even when there is nothing to
    // list.
    EXPECT_THROW(RemoteBody::fromJson(json::parseObject(R"({"text":"t","html":"h"})")), DecodingError);

    RemoteBody body;
    body.text = QStringLiteral("Hello");
    body.html = QStringLiteral("<p>Hello</p>");
    body.attachments = {MailAttachment{QStringLiteral("1.2"), QStringLiteral("p.png"), QStringLiteral("image/png"),
                                       std::nullopt, 99}};
    EXPECT_EQ(RemoteBody::fromJson(json::parseObject(json::serialize(body.toJson()))), body);
}

TEST(MailAttachmentJson, KeysAndFailures)
{
    const MailAttachment a{QStringLiteral("2"), QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), std::nullopt, std::nullopt};
    // The two empty optionals leave no key behind; they are not written as null.
    EXPECT_EQ(a.toJson().keys(), (QStringList{"filename", "mimeType", "section"}));
    EXPECT_EQ(MailAttachment::fromJson(a.toJson()), a);
    EXPECT_THROW(MailAttachment::fromJson(json::parseObject(R"({"section":"2","filename":"a"})")), DecodingError);
    EXPECT_THROW(MailAttachment::fromJson(json::parseObject(R"({"section":"2","filename":"a","mimeType":"t","size":1.5})")),
                 DecodingError);
    // A null encoding reads like a missing one, and a whole number is accepted as the size, unlike
    // the 1.5 above.
    EXPECT_EQ(MailAttachment::fromJson(json::parseObject(R"({"section":"2","filename":"a","mimeType":"t","size":7,"encoding":null})")).size,
              7);
}

TEST(OutgoingAttachmentJson, KeepsItsIdAndBytes)
{
    const auto o = json::parseObject(
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","filename":"a.bin","mimeType":"application/octet-stream","data":"AAEC/w=="})");
    const auto a = OutgoingAttachment::fromJson(o);
    EXPECT_EQ(a.id, QUuid(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")));
    // The length 4 is needed because the data starts with a zero byte, where a plain C string
    // would end.
    EXPECT_EQ(a.data, QByteArray("\x00\x01\x02\xff", 4));
    EXPECT_FALSE(a.contentID);
    // Writing gives the same object back, so the id keeps its form with capitals and no braces,
    // and the absent contentID adds no key.
    EXPECT_EQ(a.toJson(), o);
    auto badData = o;
    badData.insert(QStringLiteral("data"), QStringLiteral("not base64!"));
    EXPECT_THROW(OutgoingAttachment::fromJson(badData), DecodingError);
    auto noId = o;
    noId.remove(QStringLiteral("id"));
    EXPECT_THROW(OutgoingAttachment::fromJson(noId), DecodingError);
    // A default-constructed attachment draws its own id, so two of them can be told apart.
    EXPECT_NE(OutgoingAttachment().id, OutgoingAttachment().id);
}

TEST(ServiceValues, EqualityAndHashing)
{
    RemoteFolder a{QStringLiteral("INBOX/Work"), QStringLiteral("Work"), MailFolder::Role::custom, std::nullopt};
    RemoteFolder b = a;
    b.delimiter = QStringLiteral("/");
    EXPECT_FALSE(a == b);
    EXPECT_EQ(QSet<RemoteFolder>({a, b, a}).size(), 2);

    FolderPage p1;
    // An empty set means the keywords are known and there are none; p2 holds no set, and the two
    // must not compare equal.
    p1.keywordsKnown = std::set<quint32>{};
    FolderPage p2;
    EXPECT_FALSE(p1 == p2);
    FolderChanges c1;
    c1.flags[3] = MessageFlags{true, false, {QStringLiteral("$Quillbox_61")}};
    FolderChanges c2 = c1;
    EXPECT_EQ(c1, c2);
    // Equal values have to hash alike, or a QSet or QHash would keep both as separate entries.
    EXPECT_EQ(qHash(c1), qHash(c2));
    c2.flags[3].isFlagged = true;
    EXPECT_FALSE(c1 == c2);

    OutgoingMessage m1;
    m1.headers[QStringLiteral("X-Mailer")] = QStringLiteral("Quillbox");
    OutgoingMessage m2 = m1;
    EXPECT_EQ(m1, m2);
    m2.tracksOpens = false;
    EXPECT_FALSE(m1 == m2);
}

} // namespace
