/*
 * Checks the bookkeeping for label changes not yet settled with the server: how a message key is
 * formed and how the three maps are stored as JSON. Message keys made by the key function have the
 * same "account|message" shape as the ones used in the pending and retired maps. Decoding is
 * strict about the three top-level keys but tolerates unknown ones.
 */
#include "mail/model/MailLabelSync.h"

#include "platform/base/Json.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

TEST(LabelMessageKey, MessageIdElseLocalIdPerAccount)
{
    EXPECT_EQ(labelMessageKey("a", QStringLiteral("<m@x>"), "F|7"), QStringLiteral("a|<m@x>"));
    EXPECT_EQ(labelMessageKey("a", std::nullopt, "F|7"), QStringLiteral("a|F|7"));
    // An empty message ID counts as absent, so such messages fall back to their local ID instead
    // of sharing the key "a|".
    EXPECT_EQ(labelMessageKey("a", QString(), "F|7"), QStringLiteral("a|F|7"));
    EXPECT_NE(labelMessageKey("a", QStringLiteral("<m@x>"), "F|7"), labelMessageKey("b", QStringLiteral("<m@x>"), "F|7"));
}

TEST(MailLabelSyncJson, RoundTripWritesSetsAsArrays)
{
    MailLabelSync s;
    s.pending["a|m"]["L1"] = true;
    s.pending["a|m"]["L2"] = false;
    // A message with no label changes must survive the round trip as an empty entry.
    s.pending["b|n"] = {};
    s.formerKeywords["$Quillbox_576f726b"] = "L1";
    s.retiredKeywords["$Quillbox_78"] = {"a|m", "b|n"};
    const QJsonObject o = s.toJson();
    EXPECT_TRUE(o.value(u"retiredKeywords").toObject().value(u"$Quillbox_78").isArray());
    EXPECT_EQ(MailLabelSync::fromJson(json::parseObject(json::serialize(o))), s);
}

TEST(MailLabelSyncJson, AllThreeKeysRequiredAndTypesChecked)
{
    const auto decode = [](const char *t) { return json::decodeBytes<MailLabelSync>(QByteArray(t)); };
    // The repeated "a|m" collapses to one element because the array is read into a set.
    const auto ok = decode(R"({"pending":{"a|m":{"L":true}},"formerKeywords":{},"retiredKeywords":{"k":["a|m","a|m"]},"x":0})");
    EXPECT_EQ(ok.pending.at("a|m").at("L"), true);
    EXPECT_EQ(ok.retiredKeywords.at("k").size(), 1u);
    // The first three each lack one required key; the rest hold a number for a boolean, a number
    // for a string, and a bare string for an array.
    for (const char *bad : {R"({"formerKeywords":{},"retiredKeywords":{}})", R"({"pending":{},"retiredKeywords":{}})",
                            R"({"pending":{},"formerKeywords":{}})", R"({"pending":{"a":{"L":1}},"formerKeywords":{},"retiredKeywords":{}})",
                            R"({"pending":{},"formerKeywords":{"k":5},"retiredKeywords":{}})",
                            R"({"pending":{},"formerKeywords":{},"retiredKeywords":{"k":"a|m"}})"})
        EXPECT_THROW(decode(bad), DecodingError) << bad;
}

} // namespace
} // namespace qb
