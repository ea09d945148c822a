/*
 * Checks that JSON answers decode into typed records, and that the helpers around those records
 * shape flags, links, categories, dates, query texts and folder paths as expected. Literal JSON
 * goes through decodeGraph, which gives back a complete record or throws DecodingError; the
 * helpers and error texts are called directly on values built in place. The tests share no state
 * and need no server, so their order does not matter.
 */
#include "mail/graph/GraphHelpers.h"
#include "mail/graph/GraphRecords.h"
#include "mail/model/GraphError.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

using Page = GraphList<GraphMessage>;

TEST(GraphRecords, PagesAndMessagesDecodeByGraphsRules)
{
    // An empty list is a valid page and leaves both links unset. A missing "value" is an error,
    // even when a next link is there.
    const auto empty = decodeGraph<Page>(R"({"value": []})");
    EXPECT_TRUE(empty.value.isEmpty());
    EXPECT_FALSE(empty.nextLink);
    EXPECT_FALSE(empty.deltaLink);
    EXPECT_THROW(decodeGraph<Page>(R"({"@odata.nextLink": "https://x"})"), DecodingError);

    // Null for isRead reads like an absent member, the unknown displayName is skipped, and an
    // entry with just an id and "@removed" still decodes, which is how a delta page reports a
    // deletion.
    const auto page = decodeGraph<Page>(
        R"({"value": [{"id": "a", "isRead": null, "displayName": "ignored"},
                      {"id": "b", "@removed": {"reason": "deleted"}}],
            "@odata.deltaLink": "https://graph/delta"})");
    ASSERT_EQ(page.value.size(), 2);
    EXPECT_FALSE(page.value[0].isRead);
    EXPECT_FALSE(page.value[0].subject);
    ASSERT_TRUE(page.value[1].removed);
    EXPECT_EQ(page.value[1].removed->reason, QStringLiteral("deleted"));
    EXPECT_EQ(page.deltaLink, QStringLiteral("https://graph/delta"));

    // One wrong member fails the whole answer.
    EXPECT_THROW(decodeGraph<Page>(R"({"value": [{"id": "a"}, {"id": "b", "isRead": "true"}]})"), DecodingError);
    // The rule reaches into nested records: a header with a name but no value spoils the page, and
    // so does a folder without a displayName, although a message needs no more than its id.
    EXPECT_THROW(decodeGraph<Page>(R"({"value": [{"id": "a", "internetMessageHeaders": [{"name": "X"}]}]})"),
                 DecodingError);
    EXPECT_THROW(decodeGraph<GraphList<GraphFolder>>(R"({"value": [{"id": "a", "displayName": "A"}, {"id": "b"}]})"),
                 DecodingError);
    // GraphNothing accepts JSON of another shape, here an array and a bare number, but the text
    // must still parse.
    EXPECT_NO_THROW(decodeGraph<GraphNothing>("[]"));
    EXPECT_NO_THROW(decodeGraph<GraphNothing>("7"));
    EXPECT_THROW(decodeGraph<GraphNothing>("not json"), DecodingError);
}

TEST(GraphRecords, BatchItemsKeepStatusAndReadRetryAfterLeniently)
{
    struct Case {
        // Raw JSON spliced into the answer, so the row "null" gives a null member and not a
        // string.
        const char *headers;
        std::optional<qint64> retryAfter;
    };
    // The header name matches in whatever case, and blanks around the number and a sign are
    // accepted, so " 7\t" gives 7 and "-3" stays negative. A date, a fraction or a lone "+" gives
    // no wait instead of an error. One header that is not a string, such as X-Count, loses the
    // valid "7" beside it too.
    const Case cases[] = {
        {R"({"Retry-After": " 7\t"})", 7},
        {R"({"retry-after": "+5"})", 5},
        {R"({"RETRY-AFTER": "-3"})", -3},
        {R"({"Retry-After": "Wed, 21 Oct 2015 07:28:00 GMT"})", std::nullopt},
        {R"({"Retry-After": ""})", std::nullopt},
        {R"({"Retry-After": "7.5"})", std::nullopt},
        {R"({"Retry-After": "+"})", std::nullopt},
        {R"({"Retry-After": "7", "X-Count": 3})", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case &c : cases) {
        const QByteArray answer = QByteArray(R"({"responses": [{"id": "0", "status": 429, "headers": )") + c.headers
            + "}]}";
        const auto decoded = decodeGraph<GraphBatchResponse<GraphMessage>>(answer);
        ASSERT_EQ(decoded.responses.size(), 1) << c.headers;
        EXPECT_EQ(decoded.responses[0].retryAfter, c.retryAfter) << c.headers;
    }

    // The error body is no message, so body stays unset and the text inside "error" is lifted into
    // the item's own message.
    const auto failed = decodeGraph<GraphBatchResponse<GraphMessage>>(
        R"({"responses": [{"id": "3", "status": 404, "body": {"error": {"code": "x", "message": "Not there"}}}]})");
    EXPECT_EQ(failed.responses[0].status, 404);
    EXPECT_FALSE(failed.responses[0].body);
    EXPECT_EQ(failed.responses[0].message, QStringLiteral("Not there"));
    // Since GraphNothing takes the error object as well, body is set here despite the 404. Success
    // has to be read from status, not from the presence of a body.
    const auto nothing = decodeGraph<GraphBatchResponse<GraphNothing>>(
        R"({"responses": [{"id": "3", "status": 404, "body": {"error": {}}}]})");
    EXPECT_TRUE(nothing.responses[0].body);
    EXPECT_THROW(decodeGraph<GraphBatchResponse<GraphNothing>>(R"({"responses": [{"status": 200}]})"), DecodingError);
}

TEST(GraphRecords, BatchRequestsCarryImmutableIdsAndTheirBody)
{
    const GraphBatchRequest get{QStringLiteral("0"), QStringLiteral("GET"), QStringLiteral("/me/messages/x"), std::nullopt};
    const QJsonObject g = get.jsonObject();
    EXPECT_FALSE(g.contains(QStringLiteral("body")));
    // The whole object is compared, so a Content-Type on a request without a body would fail here.
    EXPECT_EQ(g.value(QStringLiteral("headers")).toObject(),
              (QJsonObject{{"Prefer", "IdType=\"ImmutableId\""}}));
    const GraphBatchRequest patch{QStringLiteral("1"), QStringLiteral("PATCH"), QStringLiteral("/me/messages/x"),
                                  QJsonObject{{"isRead", true}}};
    const QJsonObject p = patch.jsonObject();
    EXPECT_EQ(p.value(QStringLiteral("body")).toObject(), (QJsonObject{{"isRead", true}}));
    EXPECT_EQ(p.value(QStringLiteral("headers")).toObject(),
              (QJsonObject{{"Content-Type", "application/json"}, {"Prefer", "IdType=\"ImmutableId\""}}));
}

TEST(GraphHelpers, FlagsAndLabelKeywords)
{
    GraphMessage m;
    m.isRead = false;
    m.flag = GraphMessage::Flag{QStringLiteral("Flagged")};
    // The same word with a composed é and with e plus a combining accent. Both must give one
    // keyword, and the list keeps an entry for each category without merging them.
    m.categories = QStringList{QStringLiteral("Caf\u00e9"), QStringLiteral("Cafe\u0301")};
    const MessageFlags flags = messageFlags(m);
    EXPECT_TRUE(flags.isUnread);
    EXPECT_TRUE(flags.isFlagged);
    EXPECT_EQ(flags.keywords, (QStringList{QStringLiteral("$Quillbox_436166c3a9"), QStringLiteral("$Quillbox_436166c3a9")}));
    // An absent isRead does not count as unread; it takes an explicit false.
    const MessageFlags none = messageFlags(GraphMessage{});
    EXPECT_FALSE(none.isUnread);
    EXPECT_FALSE(none.isFlagged);
    EXPECT_TRUE(none.keywords.isEmpty());
}

TEST(GraphHelpers, SelectionOnLinks)
{
    // The joining sign depends on whether the link already has a query. A link that already
    // selects, in other case, without the dollar sign or percent-encoded, comes back unchanged, so
    // the parameter is not given twice.
    const QString fields = QStringLiteral("id,subject");
    EXPECT_EQ(withSelect(QStringLiteral("me/x?$top=5"), fields), QStringLiteral("me/x?$top=5&$select=id,subject"));
    EXPECT_EQ(withSelect(QStringLiteral("me/x"), fields), QStringLiteral("me/x?$select=id,subject"));
    EXPECT_EQ(withSelect(QStringLiteral("me/x?$top=5&SELECT=id"), fields), QStringLiteral("me/x?$top=5&SELECT=id"));
    EXPECT_EQ(withSelect(QStringLiteral("me/x?%24select=id"), fields), QStringLiteral("me/x?%24select=id"));
}

TEST(GraphHelpers, CategoriesAddAndRemoveIgnoringCase)
{
    const QStringList current{QStringLiteral("Work"), QStringLiteral("Home")};
    // Adding "work" keeps the existing "Work" with its spelling and place.
    EXPECT_EQ(updatedCategories(current, {QStringLiteral("work")}, true), current);
    EXPECT_EQ(updatedCategories(current, {QStringLiteral("WORK")}, false), QStringList{QStringLiteral("Home")});
    EXPECT_EQ(updatedCategories({}, {QStringLiteral("A"), QStringLiteral("B")}, true),
              (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(updatedCategories(current, {QStringLiteral("Other")}, false), current);
}

TEST(GraphHelpers, ReceiptDatesAndQueryTexts)
{
    // Output is in UTC and whole seconds: the fraction is dropped, and 10:30 at +02:00 becomes
    // 08:30Z. A missing or unreadable date falls back to distantPast instead of throwing.
    const Date d = receiptDate(QStringLiteral("2024-05-01T08:30:00.1234567Z"));
    EXPECT_EQ(internetDateTime(d), QStringLiteral("2024-05-01T08:30:00Z"));
    EXPECT_EQ(internetDateTime(receiptDate(QStringLiteral("2024-05-01T10:30:00+02:00"))),
              QStringLiteral("2024-05-01T08:30:00Z"));
    EXPECT_EQ(receiptDate(std::nullopt), Date::distantPast());
    EXPECT_EQ(receiptDate(QStringLiteral("yesterday")), Date::distantPast());

    // With true the apostrophe is escaped as well, and with false it stays. A bare "#" would start
    // the fragment and a bare "&" the next parameter.
    EXPECT_EQ(encodeQueryText(QStringLiteral("caf\u00e9 it's #1"), false), QStringLiteral("caf\u00e9 it's %231"));
    EXPECT_EQ(encodeQueryText(QStringLiteral("it's"), true), QStringLiteral("it%27s"));
    EXPECT_EQ(encodeQueryText(QStringLiteral("a&b"), true), QStringLiteral("a%26b"));
}

TEST(GraphHelpers, FolderPathsKeepNamesWholeAndEveryLevel)
{
    // Each folder names the one before it as parent. The parent of id1, "root", is not in the map,
    // and that is where the path begins.
    std::map<QString, GraphFolder> byID;
    QString parent = QStringLiteral("root");
    GraphFolder deepest;
    for (int level = 1; level <= 9; ++level) {
        GraphFolder f{QStringLiteral("id%1").arg(level), QStringLiteral("L%1").arg(level), parent, {}, {}, {}};
        byID[f.id] = f;
        parent = f.id;
        deepest = f;
    }
    EXPECT_EQ(folderPath(deepest, byID), QStringLiteral("L1/L2/L3/L4/L5/L6/L7/L8/L9"));
    // A "/" inside a name never reads as a level.
    const GraphFolder slashed{QStringLiteral("s"), QStringLiteral("A/B"), std::nullopt, {}, {}, {}};
    const QString path = folderPath(slashed, byID);
    EXPECT_FALSE(path.contains(QLatin1Char('/')));
    // The name comes back with U+2215, which looks like a slash, while other characters, such as é
    // and &, survive the round trip unchanged.
    EXPECT_EQ(displayNameOfComponent(path), QStringLiteral("A\u2215B"));
    EXPECT_EQ(displayNameOfComponent(folderPathComponent(QStringLiteral("Caf\u00e9 & co"))), QStringLiteral("Caf\u00e9 & co"));
}

TEST(GraphErrors, TextsAndEquality)
{
    EXPECT_EQ(GraphError::status(503, QStringLiteral("Microsoft kept answering that it was busy.")).userMessage(),
              QStringLiteral("Microsoft answered 503: Microsoft kept answering that it was busy."));
    EXPECT_EQ(GraphError::unknownFolder(QStringLiteral("Projects")).userMessage(),
              QStringLiteral("The mailbox has no folder named Projects."));
    EXPECT_EQ(GraphError::badAnswer().userMessage(), QStringLiteral("Microsoft's answer could not be read."));
    // Equality takes in the kind of error, the status and the text.
    EXPECT_EQ(GraphError::status(404, QStringLiteral("x")), GraphError::status(404, QStringLiteral("x")));
    EXPECT_FALSE(GraphError::status(404, QStringLiteral("x")) == GraphError::status(404, QStringLiteral("y")));
    EXPECT_FALSE(GraphError::status(404, QStringLiteral("x")) == GraphError::unknownFolder(QStringLiteral("x")));
}

} // namespace
} // namespace qb
