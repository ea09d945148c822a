/*
 * Checks that the stored mail records survive a trip through JSON and that damaged JSON is turned
 * down. A record is built, written with toJson(), usually serialized to bytes and parsed again,
 * then read with fromJson() and compared by ==. The failure checks change or leave out one part of
 * a good object and expect a DecodingError. The draft that the scheduled and kept records carry
 * comes from one shared helper.
 */
#include "mail/model/KeptDraft.h"
#include "mail/model/NewMailMark.h"
#include "mail/model/ScheduledSend.h"
#include "mail/model/Snooze.h"
#include "platform/base/Json.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace qb;

namespace {

// Builds an equal draft on each call, so two records made from it differ just in what their own
// constructors add. The nullopt values in the attachment and in savedAs cover absent optionals in
// nested records.
Draft sampleDraft()
{
    Draft d;
    d.kind = Draft::Kind::replyAll;
    d.accountID = QStringLiteral("acc");
    d.to = {QStringLiteral("Ann <ann@x.org>, bob@x.org")};
    d.subject = QStringLiteral("Re: plans");
    d.body = QStringLiteral("Sounds good");
    // The content starts with a zero byte. QByteArrayLiteral takes its length from the literal, so
    // that byte and those after it are kept, and a reader that stopped at zero would fail the
    // round trip.
    d.attachments = {OutgoingAttachment{QUuid(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}")),
                                        QStringLiteral("a.txt"), QStringLiteral("text/plain"), QByteArrayLiteral("\x00\x01hi"),
                                        std::nullopt}};
    d.references = {QStringLiteral("<a@x.org>")};
    d.savedAs = SavedDraft{QStringLiteral("f|drafts"), std::nullopt};
    // A quarter has an exact binary form, so this sum loses nothing as a double.
    d.remindIfNoReply = Date(1e9 + 0.25);
    return d;
}

TEST(SnoozeRecord, JsonIdentityAndFailures)
{
    // 123.456 has no exact binary form, so equality after the round trip needs the number written
    // with full precision.
    const Snooze s{QStringLiteral("acc"), QStringLiteral("<m@x.org>"), Date(123.456), QStringLiteral("INBOX"), QStringLiteral("Hi")};
    EXPECT_EQ(s.id(), QStringLiteral("acc|<m@x.org>"));
    EXPECT_EQ(Snooze::fromJson(json::parseObject(json::serialize(s.toJson()))), s);
    // The same message in two accounts must have two ids; the account is part of the key.
    const Snooze other{QStringLiteral("acc2"), s.messageID, s.until, s.returnPath, s.subject};
    EXPECT_NE(other.id(), s.id());
    // These two leave out returnPath and then subject: both are required. The object after them is
    // complete, and its unknown key x is ignored.
    EXPECT_THROW(Snooze::fromJson(json::parseObject(R"({"accountID":"a","messageID":"m","until":0,"subject":"s"})")), DecodingError);
    EXPECT_THROW(Snooze::fromJson(json::parseObject(R"({"accountID":"a","messageID":"m","until":0,"returnPath":"p"})")), DecodingError);
    const auto zero = Snooze::fromJson(json::parseObject(R"({"accountID":"a","messageID":"m","until":0,"returnPath":"p","subject":"s","x":1})"));
    // Zero is the start of 2001 in UTC, not the Unix epoch. Read as Unix time, stored dates would
    // come out 31 years early.
    EXPECT_EQ(zero.until.toDateTime(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST(ScheduledSendRecord, OptionalFieldsAndEquality)
{
    const ScheduledSend s(sampleDraft(), Date(800000000.5));
    const auto o = s.toJson();
    // Optionals without a value leave no key at all. QJsonObject::keys() is sorted, so the list
    // can be compared as it stands.
    EXPECT_EQ(o.keys(), (QStringList{"draft", "id", "sendAt"}));
    EXPECT_EQ(o.value(QStringLiteral("id")).toString(), s.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(ScheduledSend::fromJson(json::parseObject(json::serialize(o))), s);

    ScheduledSend told = s;
    // False is not the same as absent: s has no toldWaiting, so the two differ.
    told.toldWaiting = false;
    EXPECT_FALSE(told == s);
    told.failure = QStringLiteral("451 try later");
    told.waitingSince = Date(1.5);
    told.serverID = QStringLiteral("srv-1");
    told.serverMessageID = QStringLiteral("<id@x.org>");
    EXPECT_EQ(ScheduledSend::fromJson(json::parseObject(json::serialize(told.toJson()))), told);

    // Each bad object starts from a fresh copy of o, so one change alone is behind each failure.
    // QUuid turns malformed text into a null id without complaint, so the reader has to check for
    // that itself.
    auto badId = o;
    badId.insert(QStringLiteral("id"), QStringLiteral("not-a-uuid"));
    EXPECT_THROW(ScheduledSend::fromJson(badId), DecodingError);
    auto badDraft = o;
    // toObject() returns a copy, so the shortened draft has to be inserted again to take effect.
    auto draft = o.value(QStringLiteral("draft")).toObject();
    draft.remove(QStringLiteral("references"));
    badDraft.insert(QStringLiteral("draft"), draft);
    EXPECT_THROW(ScheduledSend::fromJson(badDraft), DecodingError);
    // A null reads as an absent value, which gives back a record equal to s.
    auto nulls = o;
    nulls.insert(QStringLiteral("failure"), QJsonValue::Null);
    nulls.insert(QStringLiteral("toldWaiting"), QJsonValue::Null);
    EXPECT_EQ(ScheduledSend::fromJson(nulls), s);
}

TEST(KeptDraftRecord, RoundTripAndFreshIdentity)
{
    const KeptDraft a(sampleDraft());
    const KeptDraft b(sampleDraft());
    // The id is made anew for each record, even when the drafts are equal.
    EXPECT_NE(a.id, b.id);
    EXPECT_LE(a.since, Date::now());
    EXPECT_EQ(KeptDraft::fromJson(json::parseObject(json::serialize(a.toJson()))), a);
    EXPECT_THROW(KeptDraft::fromJson(json::parseObject(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","since":0})")),
                 DecodingError);
}

TEST(DraftRecord, KindFormAndReading)
{
    const auto d = sampleDraft();
    const auto o = d.toJson();
    // The kind is an object whose single key names the case, not a plain string.
    EXPECT_EQ(o.value(QStringLiteral("kind")).toObject(), (QJsonObject{{QStringLiteral("replyAll"), QJsonObject()}}));
    EXPECT_EQ(Draft::fromJson(o), d);
    Draft plain;
    EXPECT_EQ(plain.toJson().value(QStringLiteral("kind")).toObject().keys(), QStringList{QStringLiteral("new")});
    EXPECT_FALSE(plain.toJson().contains(QStringLiteral("html")));

    // Unknown keys beside the case, and whatever its value holds, are ignored. Exactly one known
    // case must remain: reply with forward is ambiguous, and an empty object names none. Both
    // fail.
    auto other = o;
    other.insert(QStringLiteral("kind"), QJsonObject{{QStringLiteral("forward"), QJsonObject{{QStringLiteral("x"), 1}}},
                                                     {QStringLiteral("unknown"), true}});
    EXPECT_EQ(Draft::fromJson(other).kind, Draft::Kind::forward);
    other.insert(QStringLiteral("kind"), QJsonObject{{QStringLiteral("reply"), QJsonObject()}, {QStringLiteral("forward"), QJsonObject()}});
    EXPECT_THROW(Draft::fromJson(other), DecodingError);
    other.insert(QStringLiteral("kind"), QJsonObject());
    EXPECT_THROW(Draft::fromJson(other), DecodingError);
}

TEST(NewMailMarkRecord, RangeChecked)
{
    // 4294967295 is the largest 32-bit unsigned value. One more must fail instead of wrapping to
    // 0, and -1 must fail instead of wrapping to this very number.
    const NewMailMark m{4294967295u, 12};
    EXPECT_EQ(NewMailMark::fromJson(json::parseObject(json::serialize(m.toJson()))), m);
    EXPECT_THROW(NewMailMark::fromJson(json::parseObject(R"({"uidValidity":-1,"highestUID":1})")), DecodingError);
    EXPECT_THROW(NewMailMark::fromJson(json::parseObject(R"({"uidValidity":4294967296,"highestUID":1})")), DecodingError);
    EXPECT_THROW(NewMailMark::fromJson(json::parseObject(R"({"uidValidity":1})")), DecodingError);
    // Duplicates fold into one only if qHash agrees with ==, which leaves two marks.
    QSet<NewMailMark> marks{m, m, NewMailMark{1, 2}};
    EXPECT_EQ(marks.size(), 2);
}

} // namespace
