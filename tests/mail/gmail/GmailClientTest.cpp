// The request road: addresses, status handling, busy waits, the one fresh
// token after a 401, rate limits answered 403, and the records' decoding.

#include "GmailTestSupport.h"
#include "mail/model/MailErrors.h"
#include "mail/model/MailServiceError.h"
#include "mail/service/OAuthAccessTokens.h"

#include <QJsonDocument>

using namespace qb;
using namespace qb::test;
using namespace std::chrono_literals;

namespace {

using Answer = FakeGmail::Answer;

class GmailClientTest : public GmailTest {};

// Runs the client's own decoder, so a throw in the tests below comes from the real decoding and
// not from a test helper.
GmailLabelList decodeLabels(const QByteArray &json) { return GmailClient::decoded<GmailLabelList>(json); }

} // namespace

TEST(GmailRecordsTest, DecodeAsGoogleWritesThem)
{
    // Both counts are read from the entry itself: 12 messages, 3 of them unread.
    const auto withCounts = decodeLabels(
        R"({"labels":[{"id":"INBOX","name":"INBOX","type":"system","messagesTotal":12,"messagesUnread":3}]})");
    ASSERT_EQ(withCounts.labels->size(), 1);
    EXPECT_EQ(withCounts.labels->first().messagesTotal, 12);
    EXPECT_EQ(withCounts.labels->first().messagesUnread, 3);
    // The counts may be missing and a key may be null without failing the answer. A missing count
    // then reads as no value.
    const auto without = decodeLabels(R"({"labels":[{"id":"INBOX","name":"INBOX","type":"system","color":null}]})");
    EXPECT_FALSE(without.labels->first().messagesTotal);

    // A required key missing anywhere fails the whole answer.
    EXPECT_THROW(decodeLabels(R"({"labels":[{"id":"Label_1"}]})"), GmailError);
    // A number where a text is required is refused and not converted to "1".
    EXPECT_THROW(decodeLabels(R"({"labels":[{"id":1,"name":"x"}]})"), GmailError);
    // A body that is no JSON at all gives the same error type, so callers handle one kind of
    // unreadable answer.
    EXPECT_THROW(decodeLabels("<html>busy</html>"), GmailError);

    // An empty object is a valid history answer: the list, the page token and the id may each be
    // absent.
    const auto empty = GmailClient::decoded<GmailHistoryList>("{}");
    EXPECT_FALSE(empty.history);
    EXPECT_FALSE(empty.nextPageToken);
    EXPECT_FALSE(empty.historyId);
    // The change entry names a label but no message. Nothing could be done with it, so the whole
    // answer fails even though the gap lies three levels deep.
    EXPECT_THROW(GmailClient::decoded<GmailHistoryList>(R"({"history":[{"labelsAdded":[{"labelIds":["X"]}]}]})"),
                 GmailError);
    // The message's id is enough for an added message; the entry's own label list stays unset.
    const auto change = GmailClient::decoded<GmailHistoryList>(R"({"history":[{"messagesAdded":[{"message":{"id":"m"}}]}]})");
    EXPECT_FALSE(change.history->first().messagesAdded->first().labelIds);

    // Two levels of parts, the last one with nothing but its id, which shows that a part needs no
    // MIME type.
    const auto nested = GmailClient::decoded<GmailMessage>(
        R"({"id":"m","payload":{"partId":"","mimeType":"multipart/mixed","parts":[{"partId":"0","mimeType":"multipart/alternative",
            "parts":[{"partId":"0.0","mimeType":"text/plain"},{"partId":"0.1","mimeType":"text/html"}]},{"partId":"1"}]}})");
    QStringList order;
    // Parts come parent first, then its children, then the next sibling: "" is the message's own
    // part, "0" is followed by its two children, and "1" comes last. A part without an id would
    // show up as "?".
    for (const GmailPart *part : nested.payload->allParts())
        order.append(part->partId.value_or("?"));
    EXPECT_EQ(order, (QStringList{"", "0", "0.0", "0.1", "1"}));

    // The largest unsigned 64-bit number still fits. The list below holds that number plus one,
    // which must give no value instead of wrapping to 0, besides empty, signed, half-numeric and
    // space-led text.
    EXPECT_EQ(gmail::historyID(QStringLiteral("18446744073709551615")), 18446744073709551615ull);
    for (const char *bad : {"", "-1", "12a", "18446744073709551616", " 5"})
        EXPECT_FALSE(gmail::historyID(QString::fromLatin1(bad))) << bad;
}

TEST(GmailRecordsTest, Base64URLAddsPaddingAndToleratesNothingElse)
{
    EXPECT_EQ(gmail::fromBase64URL(QStringLiteral("YWI")), QByteArray("ab"));    // 4n+3: one "="
    EXPECT_EQ(gmail::fromBase64URL(QStringLiteral("YQ")), QByteArray("a"));      // 4n+2: two
    // The letters stand for 62, 63 and 60, so the bits 111110 111111 111100 cut into bytes give FB
    // and FF, with two bits left over.
    EXPECT_EQ(gmail::fromBase64URL(QStringLiteral("-_8")), QByteArray("\xfb\xff")); // the URL-safe letters
    // Without the line break this text would decode to "ab". The break makes the whole text
    // invalid instead of being skipped.
    EXPECT_FALSE(gmail::fromBase64URL(QStringLiteral("YW\nI=")));
    // One letter carries only six bits, which is less than a byte, so no padding can complete it.
    EXPECT_FALSE(gmail::fromBase64URL(QStringLiteral("Y")));
    // Encoding leaves the padding off: two bytes become three letters with no "=" after them.
    EXPECT_EQ(gmail::toBase64URL(QByteArray("\xfb\xff")), QStringLiteral("-_8"));
}

TEST(GmailRecordsTest, DatesAndAddressesAsGmailGivesThem)
{
    // The date arrives as text in milliseconds, so the last three digits become the fraction of a
    // second.
    GmailMessage m;
    m.internalDate = QStringLiteral("1700000000123");
    EXPECT_DOUBLE_EQ(gmail::messageDate(m).secondsSince1970(), 1700000000.123);
    // A missing date and an unreadable one end alike, in the distant past, so a message with a bad
    // date is still usable.
    for (const std::optional<QString> &bad : {std::optional<QString>(), std::optional<QString>("soon")}) {
        m.internalDate = bad;
        EXPECT_EQ(gmail::messageDate(m), Date::distantPast());
    }
    // Four pieces go in and two come out. The comma in the quoted name stays part of the name,
    // while the bracketed text with a comma in it and the blank piece are dropped.
    const auto addresses = gmail::parseAddressList(QStringLiteral("\"Doe, Jane\" <jane@x.com>, <odd,one@x.com>, ,bob@x.com"));
    // The comma inside the brackets does not cut; pieces without an address go.
    ASSERT_EQ(addresses.size(), 2);
    EXPECT_EQ(addresses.at(0), MailAddress("Doe, Jane", "jane@x.com"));
    EXPECT_EQ(addresses.at(1).email, "bob@x.com");
    // A name made of slashes alone comes back whole instead of as an empty text.
    EXPECT_EQ(gmail::folderDisplayName(QStringLiteral("//")), QStringLiteral("//"));
}

TEST(GmailRecordsTest, ErrorsReadForTheUser)
{
    // The user's text carries both the status number and the words that came with it.
    EXPECT_EQ(GmailError::status(429, "Too many requests").userMessage(),
              QStringLiteral("Google answered 429: Too many requests"));
    EXPECT_EQ(GmailError::unknownFolder("Receipts").userMessage(), QStringLiteral("Gmail has no folder named Receipts."));
    EXPECT_EQ(GmailError::badAnswer().userMessage(), QStringLiteral("Google's answer could not be read."));
    // A busy or failing Google is passing trouble for the mail store.
    EXPECT_TRUE(isNetworkError(GmailError::status(429, "x")));
    EXPECT_TRUE(isNetworkError(GmailError::status(503, "x")));
    // A 404 is an answer about the thing asked for, so it must not pass for trouble that goes away
    // by itself.
    EXPECT_FALSE(isNetworkError(GmailError::status(404, "x")));
}

TEST_F(GmailClientTest, AddressesKeepIdsAndSearchTextWhole)
{
    auto session = listed();
    // Each of these characters can break an address: a bare "+" is commonly read as a space, "&"
    // would start another item, and "é" needs encoding as UTF-8 bytes.
    runTask(session->plainSearch(QStringLiteral("a+b & c/d é"), QStringLiteral("INBOX"), 10));
    const auto list = gmail.requests("GET", "messages");
    ASSERT_EQ(list.size(), 1);
    // The fake sees the text after decoding, so equality shows that nothing was lost or split on
    // the way.
    EXPECT_EQ(list.first().item("q"), QStringLiteral("a+b & c/d é"));
    EXPECT_EQ(list.first().item("labelIds"), QStringLiteral("INBOX"));
    EXPECT_EQ(GmailClient::address(QStringLiteral("labels")).toString(), gmail.apiBase() + "labels");
    // The space is encoded in the address itself; path() decodes it again, and the id stays one
    // piece of the path.
    EXPECT_EQ(GmailClient::address(QStringLiteral("messages/a b")).path(), QStringLiteral("/gmail/v1/users/me/messages/a b"));
}

TEST_F(GmailClientTest, RequestsCarryTheBearerTokenAndJSON)
{
    auto session = listed();
    // Drops the listing's request from the record but does not reset tokenAsks, which matters for
    // the count at the end.
    gmail.clearRequests();
    runTask(session->createFolder(QStringLiteral("Receipts")));
    const auto create = gmail.requests("POST", "labels");
    ASSERT_EQ(create.size(), 1);
    EXPECT_EQ(create.first().token, QStringLiteral("T1"));
    EXPECT_EQ(create.first().json.value("name").toString(), QStringLiteral("Receipts"));
    // The name travels in the JSON body alone, and nothing is put in the address.
    EXPECT_EQ(create.first().items.size(), 0);
    // The listing asked once and the creation once. The token is asked for anew with each request,
    // so one that has changed is picked up at once.
    EXPECT_EQ(tokenAsks, 2); // one per request
}

TEST_F(GmailClientTest, BusyAnswersAreWaitedOut)
{
    auto session = listed();
    clock.waits.clear();
    // Only one busy answer is scripted, so the second try gets the fake's normal listing.
    gmail.script("GET", "labels", Answer{429, "{}", {{"Retry-After", "30"}}});
    runTask(session->folders());
    // The wait is the client's own first step of 400 ms, not the 30 s named by Retry-After.
    EXPECT_EQ(clock.waits, (QList<std::chrono::milliseconds>{400ms}));

    clock.waits.clear();
    // Four busy answers use up the first try and its three repeats.
    gmail.script("GET", "labels", FakeGmail::error(503, "Backend Error"), 4);
    const auto e = expectThrow<GmailError>([&] { runTask(session->folders()); });
    // Once the tries are spent the error keeps the status but has a fixed text in place of
    // "Backend Error".
    EXPECT_EQ(e, GmailError::status(503, "Google kept answering that it was busy."));
    // Each wait is three times the one before, 5.2 s in all, and no wait follows the last refusal.
    EXPECT_EQ(clock.waits, (QList<std::chrono::milliseconds>{400ms, 1200ms, 3600ms}));
    // One request from the listing in the setup, two for the 429 and its repeat, four for the
    // 503s.
    EXPECT_EQ(gmail.count("GET", "labels"), 1 + 2 + 4);

    // 501 is no busy answer.
    clock.waits.clear();
    gmail.script("GET", "labels", Answer{501, "", {}});
    const auto notImplemented = expectThrow<GmailError>([&] { runTask(session->folders()); });
    // The body is empty, so the message falls back to the bare status number.
    EXPECT_EQ(notImplemented, GmailError::status(501, "HTTP 501"));
    EXPECT_TRUE(clock.waits.isEmpty());
}

TEST_F(GmailClientTest, FailuresBecomeTheirErrors)
{
    auto session = listed();
    // The check takes the base exception because the cases end in two unrelated error types, told
    // apart by a cast.
    struct Case {
        Answer answer;
        std::function<void(const std::exception &)> check;
    };
    // The reason is captured by value because the returned check outlives this call. The check
    // returns nothing, as ASSERT_TRUE requires, and a failed assertion leaves only that check.
    const auto refused = [](QString reason) {
        return [reason](const std::exception &e) {
            const auto *s = dynamic_cast<const MailServiceError *>(&e);
            ASSERT_TRUE(s) << e.what();
            EXPECT_EQ(*s, MailServiceError::signInRefused(reason));
        };
    };
    const auto status = [](GmailError expected) {
        return [expected](const std::exception &e) {
            const auto *g = dynamic_cast<const GmailError *>(&e);
            ASSERT_TRUE(g) << e.what();
            EXPECT_EQ(*g, expected);
        };
    };
    // In turn: a 403 with Google's words, a 403 without readable words, a 404 with words, a 404
    // whose JSON has no error text, and a 200 whose label lacks its name. Only the 403s count as a
    // refused sign-in.
    const QList<Case> cases{
        {FakeGmail::error(403, "Insufficient Permission", "insufficientPermissions"), refused("Insufficient Permission")},
        {Answer{403, "<html>Forbidden</html>", {}}, refused("Google refused the request (403).")},
        {FakeGmail::error(404, "Requested entity was not found."), status(GmailError::status(404, "Requested entity was not found."))},
        {Answer{404, R"({"message":"x"})", {}}, status(GmailError::status(404, "HTTP 404"))},
        {Answer{200, R"({"labels":[{"id":"x"}]})", {}}, status(GmailError::badAnswer())},
    };
    for (const Case &c : cases) {
        gmail.script("GET", "labels", c.answer);
        try {
            // If nothing is thrown, ADD_FAILURE records it and the loop goes on with the other
            // cases.
            runTask(session->folders());
            ADD_FAILURE() << "no error for " << c.answer.status;
        } catch (const std::exception &e) {
            c.check(e);
        }
    }
    // A failed listing leaves the folders as they were.
    EXPECT_EQ(session->labelKey(QStringLiteral("[Gmail]/Sent Mail")), QStringLiteral("SENT"));
}

// Google also answers 403 when a rate limit or quota is hit: that is a busy
// Google, not a refused sign-in.
TEST_F(GmailClientTest, RateLimitsAnswered403AreWaitedOut)
{
    auto session = listed();
    // The first three are known by their reason. The last has no reason and is known by its status
    // word alone.
    const QList<Answer> limits{
        FakeGmail::error(403, "User Rate Limit Exceeded", "userRateLimitExceeded"),
        FakeGmail::error(403, "Rate Limit Exceeded", "rateLimitExceeded"),
        FakeGmail::error(403, "Quota exceeded", "quotaExceeded"),
        FakeGmail::error(403, "Quota exceeded for quota metric", {}, "RESOURCE_EXHAUSTED"),
    };
    for (const Answer &limit : limits) {
        clock.waits.clear();
        // One limited answer and then a normal listing, so each kind must cost exactly one wait.
        gmail.script("GET", "labels", limit);
        EXPECT_NO_THROW(runTask(session->folders())) << limit.body.constData();
        EXPECT_EQ(clock.waits.size(), 1);
    }
    // With the limit still in force after all four tries, the error is reported as 429 although
    // Google answered 403. That keeps it among the passing troubles and away from asking the user
    // to sign in.
    gmail.script("GET", "labels", limits.first(), 4);
    const auto e = expectThrow<GmailError>([&] { runTask(session->folders()); });
    EXPECT_EQ(e.statusCode(), 429);
    EXPECT_TRUE(isNetworkError(e));
    EXPECT_FALSE(isSignInRefusal(e));
}

// A 401 drops the refused token and tries once more with a fresh one.
TEST_F(GmailClientTest, A401TriesOnceMoreWithAFreshToken)
{
    // The real token cache against a local token endpoint.
    int refreshes = 0;
    // Every refresh hands out a new name, A1, A2, A3, so a token seen later tells which refresh it
    // came from. The hour of validity keeps expiry out of the test.
    gmail.on("/token", [&](const FakeGmail::Request &) {
        ++refreshes;
        const QJsonObject answer{{"access_token", QStringLiteral("A%1").arg(refreshes)}, {"expires_in", 3600}};
        return Answer{200, QJsonDocument(answer).toJson(), {}};
    });
    ServiceAddresses addresses = ServiceAddresses::current();
    // Must be in place before the cache is first asked, so that its refreshes reach the handler
    // above.
    addresses.googleToken = gmail.base() + "/token";
    ScopedAddresses scoped(addresses);
    auto cache = std::make_shared<OAuthAccessTokens>(std::make_shared<URLSessionHTTPClient>());

    GmailSessionParts parts;
    parts.accountID = QStringLiteral("acct");
    parts.ids = ids;
    parts.accessToken = [cache] { return cache->googleToken("R", QString(), nullptr, "client"); };
    GmailSessionOptions options;
    options.sleep = clock.sleeper();
    // Forgetting must hit the very cache that accessToken reads. Otherwise the second try would be
    // given the refused token again.
    options.tokenRefused = [cache](const QString &t) { cache->forget(t); };
    auto session = GmailSession::make(parts, options);

    gmail.acceptedTokens = {"A1"};
    runTask(session->folders());
    EXPECT_EQ(refreshes, 1);

    // Revoked early: the next request is refused, refreshed and sent again.
    gmail.acceptedTokens = {"A2"};
    gmail.clearRequests();
    runTask(session->folders());
    EXPECT_EQ(refreshes, 2);
    const auto sent = gmail.requests("GET", "labels");
    ASSERT_EQ(sent.size(), 2);
    // The cached token goes out first, since nothing but the 401 tells that it is no longer good.
    EXPECT_EQ(sent.at(0).token, "A1");
    EXPECT_EQ(sent.at(1).token, "A2");

    // Refused again with the fresh token: the user must sign in.
    gmail.acceptedTokens = {"none"};
    gmail.clearRequests();
    const auto e = expectThrow<MailServiceError>([&] { runTask(session->folders()); });
    EXPECT_EQ(e.errorCase(), MailServiceError::Case::signInRefused);
    // A2 from the cache and A3 fresh, then no third try, so a lasting refusal cannot loop.
    EXPECT_EQ(gmail.count("GET", "labels"), 2);
    EXPECT_EQ(refreshes, 3);
}

TEST_F(GmailClientTest, FetchesEightAtATimeInTheirOrder)
{
    QStringList want;
    for (int i = 0; i < 20; ++i) {
        FakeGmail::NewMessage m;
        // One second apart, so the order is fixed; prepending builds the expected list newest
        // first.
        m.internalDate = 1700000000000 + i * 1000;
        want.prepend(gmail.addMessage(m));
    }
    auto session = listed();
    const FolderPage page = runTask(session->recentMessages(QStringLiteral("INBOX"), 50));
    ASSERT_EQ(page.messages.size(), 20);
    // The most requests seen in flight together: no more than eight, yet more than one, so the
    // fetches do overlap.
    EXPECT_LE(transport->most, 8);
    EXPECT_GT(transport->most, 1);
    QStringList got;
    // Answers to overlapping fetches may arrive in any order, so the page has to be put back in
    // the order of the listing. The ids are looked up from the page's own numbers.
    for (const auto &m : page.messages)
        got.append(*ids->remoteID("acct", "INBOX", m.uid));
    EXPECT_EQ(got, want);
}
