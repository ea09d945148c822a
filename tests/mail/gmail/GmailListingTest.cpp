// Labels as folders, their counts, and the listing of messages: pages, the
// stable local numbers, conversion, previews, list headers and label names.

#include "GmailTestSupport.h"
#include "mail/model/LabelKeyword.h"

#include <QJsonArray>
#include <sqlite3.h>

using namespace qb;
using namespace qb::test;

namespace {

// Runs a Gmail session against a fake Gmail server held in `gmail` and checks what the session
// makes of labels and messages. A test first fills the fake, then usually takes a session from
// listed(), because folder paths resolve only once the folders have been read. It then compares
// the answers with expected values and counts the requests the fake recorded, so needless traffic
// fails a test as well. The id store `ids` is shared with the session and ties an account, a label
// key and a local number to a Gmail id. Several tests clear the request log midway so that later
// counts cover one step.
class GmailListingTest : public GmailTest {};

QStringList paths(const QList<RemoteFolder> &folders)
{
    QStringList out;
    for (const auto &f : folders)
        out.append(f.path);
    return out;
}

} // namespace

// The expected order is part of the check: Gmail's own labels first, then the user's labels in the
// order they were added, and All Mail last. "Quillbox/Receipts" is missing from the list because
// labels below "Quillbox/" belong to the app and are not shown as folders.
TEST_F(GmailListingTest, LabelsBecomeFolders)
{
    gmail.addLabel("Projects/2024");
    gmail.addLabel("Quillbox/Receipts");
    gmail.addLabel("inbox");
    gmail.addLabel("R&D");
    gmail.addLabel("Größe");
    auto session = makeSession();
    const auto folders = runTask(session->folders());
    EXPECT_EQ(paths(folders), (QStringList{"INBOX", "[Gmail]/Sent Mail", "[Gmail]/Drafts", "[Gmail]/Spam",
                                           "[Gmail]/Trash", "[Gmail]/Starred", "[Gmail]/Important", "Projects/2024",
                                           "inbox", "R&D", "Größe", "[Gmail]/All Mail"}));
    // Paths are unique in the list checked above, so keying by path loses no folder. That includes
    // "INBOX" and "inbox", which differ in case alone.
    QMap<QString, RemoteFolder> byPath;
    for (const auto &f : folders)
        byPath.insert(f.path, f);
    EXPECT_EQ(byPath["INBOX"].name, "Inbox");
    EXPECT_EQ(byPath["INBOX"].role, MailFolder::Role::inbox);
    EXPECT_EQ(byPath["[Gmail]/Sent Mail"].name, "Sent Mail");
    EXPECT_EQ(byPath["[Gmail]/Trash"].role, MailFolder::Role::trash);
    EXPECT_EQ(byPath["[Gmail]/Starred"].role, MailFolder::Role::custom);
    EXPECT_EQ(byPath["[Gmail]/All Mail"].role, MailFolder::Role::archive);
    EXPECT_EQ(byPath["[Gmail]/All Mail"].name, "All Mail");
    // The display name is the last part of the path, so "Projects/2024" shows as "2024" while the
    // path keeps the whole label name.
    EXPECT_EQ(byPath["Projects/2024"].name, "2024");
    // A user label "inbox" shows the same name as the real inbox but has the custom role, so code
    // that looks for the inbox must go by role or path and not by name.
    EXPECT_EQ(byPath["inbox"].name, "Inbox");
    EXPECT_EQ(byPath["inbox"].role, MailFolder::Role::custom);
    EXPECT_EQ(byPath["R&D"].name, "R&D");
    EXPECT_EQ(byPath["Größe"].name, "Größe");
    for (const auto &f : folders)
        EXPECT_EQ(f.delimiter, "/");

    // labelKey() turns a folder path into the key used for requests and in the id store. "ALL"
    // stands for the absence of a label: a listing under it sends no labelIds.
    EXPECT_EQ(session->labelKey("[Gmail]/All Mail"), "ALL");
    EXPECT_EQ(session->labelKey("[Gmail]/Spam"), "SPAM");
    // A hidden app label fails exactly like a label that does not exist.
    EXPECT_THROW(session->labelKey("Quillbox/Receipts"), GmailError);
    EXPECT_THROW(session->labelKey("Nowhere"), GmailError);
}

TEST_F(GmailListingTest, ANewSessionKnowsNoFolderAndAnEmptyAccountHasOnlyAllMail)
{
    auto session = makeSession();
    // The path cannot be resolved before folders() has run, and the failure is raised locally: the
    // fake sees no request.
    EXPECT_THROW(runTask(session->recentMessages("INBOX", 10)), GmailError);
    EXPECT_EQ(gmail.requests().size(), 0);
    // The answer holds no label list at all. All Mail still appears, since the session adds it
    // itself and does not read it from Gmail's labels.
    gmail.on("labels", [](const FakeGmail::Request &) { return FakeGmail::Answer{200, "{}", {}}; });
    const auto folders = runTask(session->folders());
    EXPECT_EQ(paths(folders), QStringList{"[Gmail]/All Mail"});
    EXPECT_THROW(session->labelKey("INBOX"), GmailError);
}

// Three paths are asked for but one request goes out: All Mail has no label to count and "Nowhere"
// was never listed, so both are skipped silently. The inbox gives 2 messages in total, 1 of them
// unread.
TEST_F(GmailListingTest, CountsAskOnlyForListedLabels)
{
    FakeGmail::NewMessage m;
    m.labels = {"INBOX", "UNREAD"};
    gmail.addMessage(m);
    m.labels = {"INBOX"};
    gmail.addMessage(m);
    auto session = listed();
    gmail.clearRequests();
    const QStringList asked{"INBOX", "[Gmail]/All Mail", "Nowhere"};
    const auto counts = runTask(session->counts(asked));
    EXPECT_EQ(gmail.requests().size(), 1);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts.at("INBOX"), (FolderCounts{2, 1, std::nullopt}));

    // A label that cannot be counted is left out; the others are still counted.
    gmail.script("GET", "labels/INBOX", FakeGmail::error(500, "oops"), 4);
    // The four scripted errors use up every try for the inbox label, so its count fails for good
    // while Spam is still answered.
    const QStringList two{"INBOX", "[Gmail]/Spam"};
    const auto partial = runTask(session->counts(two));
    EXPECT_EQ(partial.size(), 1u);
    EXPECT_TRUE(partial.contains("[Gmail]/Spam"));
}

TEST_F(GmailListingTest, RecentMessagesConvertAndNumberNewestHighest)
{
    const QString work = gmail.addLabel("Quillbox/Work");
    const QString travel = gmail.addLabel("Travel");
    FakeGmail::NewMessage m;
    // Gmail's internalDate is in milliseconds: 3000 must come out as 3.0 seconds in the date check
    // below.
    m.internalDate = 3000;
    m.subject = "third";
    m.messageID = "<third@example.com>";
    m.from = "\"Doe, Jane\" <jane@example.com>";
    m.to = "\"Smith, A\" <a@example.com>, b@example.com";
    // Each label ends up in a different place: UNREAD and STARRED become flags,
    // CATEGORY_PROMOTIONS the provider category, the "Quillbox/" label a keyword without its
    // prefix, and "Travel" a Gmail label. INBOX is the folder itself and is reported in none of
    // them.
    m.labels = {"UNREAD", "STARRED", "INBOX", "CATEGORY_PROMOTIONS", work, travel};
    const QString third = gmail.addMessage(m);
    // Clears the labels and headers of the first message. The next two are added out of date
    // order, so the page has to be ordered by date and not by insertion.
    m = {};
    m.internalDate = 1000;
    const QString first = gmail.addMessage(m);
    m.internalDate = 2000;
    const QString second = gmail.addMessage(m);

    auto session = listed();
    const FolderPage page = runTask(session->recentMessages("INBOX", 2));
    EXPECT_EQ(page.uidValidity, GmailSession::uidValidity);
    EXPECT_TRUE(page.takesKeywords);
    // The total covers the whole folder, 3 messages, although the page was limited to 2.
    EXPECT_EQ(page.total, 3);
    // The mailbox's history id travels as the mod-sequence; a later call to changes() takes it as
    // its starting point.
    EXPECT_EQ(page.highestModSeq, gmail.historyID());
    ASSERT_EQ(page.messages.size(), 2);
    EXPECT_EQ(page.messages.at(0).subject, "third");
    EXPECT_GT(page.messages.at(0).uid, page.messages.at(1).uid);
    // The local number leads back to the Gmail id. The second entry is the message dated 2000, so
    // the one dated 1000 fell off the page.
    EXPECT_EQ(*ids->remoteID("acct", "INBOX", page.messages.at(1).uid), second);

    const RemoteMessage &r = page.messages.first();
    EXPECT_TRUE(r.isUnread);
    EXPECT_TRUE(r.isFlagged);
    EXPECT_EQ(r.from, MailAddress("Doe, Jane", "jane@example.com"));
    // The comma inside the quoted name must not split the address: splitting at every comma would
    // give three recipients instead of two.
    EXPECT_EQ(r.to.size(), 2);
    EXPECT_EQ(r.date, Date::fromSecondsSince1970(3.0));
    EXPECT_EQ(r.keywords, QStringList{labelKeyword("Work")});
    EXPECT_EQ(r.gmailLabels, QStringList{"Travel"});
    ASSERT_TRUE(r.traits);
    EXPECT_EQ(r.traits->provider, MailCategory::promotions);
    EXPECT_FALSE(r.unsubscribe);
    EXPECT_EQ(r.messageID, "<third@example.com>");

    // Only metadata of the listing's nine headers is fetched.
    const auto fetch = gmail.requests("GET", "messages/" + third).first();
    EXPECT_EQ(fetch.item("format"), "metadata");
    EXPECT_EQ(fetch.all("metadataHeaders").size(), 9);
    EXPECT_EQ(gmail.requests("GET", "messages").first().item("maxResults"), "2");
    Q_UNUSED(first);
}

// Page sizes are kept within 1 and 500 before they are sent: 0 becomes 1 and 1000 becomes 500.
TEST_F(GmailListingTest, PageSizesAndAllMail)
{
    gmail.addMessage({});
    auto session = listed();
    runTask(session->recentMessages("INBOX", 0));
    runTask(session->recentMessages("INBOX", 1000));
    const auto all = runTask(session->recentMessages("[Gmail]/All Mail", 10));
    const auto lists = gmail.requests("GET", "messages");
    EXPECT_EQ(lists.at(0).item("maxResults"), "1");
    EXPECT_EQ(lists.at(1).item("maxResults"), "500");
    EXPECT_TRUE(lists.at(2).all("labelIds").isEmpty());
    EXPECT_EQ(all.total, 1); // from the profile
    ASSERT_EQ(all.messages.size(), 1);
    // All Mail numbers its messages under its own key "ALL", apart from the numbers the same
    // messages have in the inbox.
    EXPECT_TRUE(ids->remoteID("acct", "ALL", all.messages.first().uid));
    EXPECT_EQ(gmail.count("GET", "profile"), 4);
}

// Five messages in pages of two come as 2, 2 and 1. The calls for older messages pass the same
// arguments each time, so the session itself remembers where the last page ended.
TEST_F(GmailListingTest, OlderPagesFollowGmailsOrderUntilTheEnd)
{
    for (int i = 0; i < 5; ++i) {
        FakeGmail::NewMessage m;
        m.internalDate = 1000 * (i + 1);
        gmail.addMessage(m);
    }
    auto session = listed();
    gmail.clearRequests();
    // An unknown folder gives an empty list here, whereas recentMessages() throws for one.
    EXPECT_TRUE(runTask(session->olderMessages("Nowhere", 0, 2)).isEmpty());
    EXPECT_EQ(gmail.requests().size(), 0);

    EXPECT_EQ(runTask(session->recentMessages("INBOX", 2)).messages.size(), 2);
    EXPECT_EQ(runTask(session->olderMessages("INBOX", 0, 2)).size(), 2);
    const auto last = runTask(session->olderMessages("INBOX", 0, 2));
    ASSERT_EQ(last.size(), 1);
    EXPECT_EQ(last.first().date, Date::fromSecondsSince1970(1.0));
    gmail.clearRequests();
    // Once the last page has been read the session knows the end is reached and answers without
    // asking Gmail.
    EXPECT_TRUE(runTask(session->olderMessages("INBOX", 0, 2)).isEmpty());
    EXPECT_EQ(gmail.requests().size(), 0);

    // Reading the newest page starts the paging over, so an older page is available again after
    // the end had been reached.
    runTask(session->recentMessages("INBOX", 2));
    EXPECT_EQ(runTask(session->olderMessages("INBOX", 0, 2)).size(), 2);
}

// A message the id store gives no number would be listed as UID 0 and
// collide with every other such message.
TEST_F(GmailListingTest, MessagesWithoutALocalNumberAreLeftOut)
{
    FakeGmail::NewMessage m;
    m.internalDate = 1000;
    const QString known = gmail.addMessage(m);
    // This message has to get its number before the store is filled up below; afterwards there is
    // none left to give.
    const quint32 knownUID = uidOf(known);
    // The store has handed out its last number.
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open((root() + "/remote-ids.sqlite").toUtf8().constData(), &db), SQLITE_OK);
        // 4294967295 is the largest value a quint32 holds, so the next number for this inbox would
        // not fit.
        ASSERT_EQ(sqlite3_exec(db, "INSERT INTO ids VALUES ('acct', 'INBOX', 'other', 4294967295)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    m.internalDate = 2000;
    gmail.addMessage(m);
    auto session = listed();
    // Must exist before the listing runs, or the logged line would be missed.
    LogCapture log;
    const FolderPage page = runTask(session->recentMessages("INBOX", 10));
    ASSERT_EQ(page.messages.size(), 1);
    EXPECT_EQ(page.messages.first().uid, knownUID);
    EXPECT_EQ(log.count("got no local number"), 1);
}

TEST_F(GmailListingTest, PreviewsComeFromTheListingOrOneFetchEach)
{
    FakeGmail::NewMessage m;
    m.text = "Lunch at noon?";
    const QString listedID = gmail.addMessage(m);
    m.text = "Unlisted one";
    const QString other = gmail.addMessage(m);
    auto session = listed();
    // A page of one lists just one of the two messages. The checks below rely on it being
    // `listedID`, whose preview then needs no further request.
    runTask(session->recentMessages("INBOX", 1));
    const quint32 listedUID = uidOf(listedID);
    gmail.clearRequests();
    const MailSession::UIDs justListed{listedUID};
    auto previews = runTask(session->previews(justListed, "INBOX"));
    EXPECT_EQ(previews.at(listedUID).text, "Lunch at noon?");
    EXPECT_FALSE(previews.at(listedUID).hasAttachments);
    EXPECT_EQ(gmail.requests().size(), 0);

    const quint32 otherUID = uidOf(other);
    // Mixes a message that must be fetched, one already known from the listing and a number that
    // belongs to no message. The last is left out, which leaves two previews.
    const MailSession::UIDs three{otherUID, listedUID, 999};
    previews = runTask(session->previews(three, "INBOX"));
    EXPECT_EQ(previews.size(), 2u);
    EXPECT_EQ(previews.at(otherUID).text, "Unlisted one");
    EXPECT_EQ(gmail.count("GET", "messages/" + other), 1);
    // A fetched preview is kept: asking again leaves the fetch count at 1.
    const MailSession::UIDs again{otherUID};
    runTask(session->previews(again, "INBOX"));
    EXPECT_EQ(gmail.count("GET", "messages/" + other), 1);
}

TEST_F(GmailListingTest, ListHeadersReadTheListAndBulkHeaders)
{
    FakeGmail::NewMessage m;
    m.labels = {"INBOX", "CATEGORY_UPDATES"};
    // The two headers work together: the first offers the ways to unsubscribe, the second marks
    // the web address as usable with one click.
    m.headers = {{"List-Unsubscribe", "<https://example.com/u>, <mailto:u@example.com>"},
                 {"List-Unsubscribe-Post", "List-Unsubscribe=One-Click"},
                 {"List-Id", ""},
                 {"Precedence", "  BULK "},
                 {"Auto-Submitted", "no"}};
    const QString bulk = gmail.addMessage(m);
    // Replaces the headers but keeps the labels, so this message is in the inbox and in the
    // updates category as well.
    m.headers = {{"Feedback-ID", "1:2:3"}, {"Auto-Submitted", "auto-generated"}, {"Precedence", "list"}};
    const QString automated = gmail.addMessage(m);
    auto session = listed();
    gmail.clearRequests();
    const MailSession::UIDs none;
    // With no numbers asked for, the call returns before the folder is looked up, so even an
    // unknown path does not throw.
    EXPECT_TRUE(runTask(session->listHeaders(none, "Nowhere")).empty());
    EXPECT_EQ(gmail.requests().size(), 0);

    const MailSession::UIDs both{uidOf(bulk), uidOf(automated)};
    const auto headers = runTask(session->listHeaders(both, "INBOX"));
    const ListHeaders &b = headers.at(uidOf(bulk));
    ASSERT_TRUE(b.unsubscribe);
    EXPECT_TRUE(b.unsubscribe->oneClick);
    EXPECT_TRUE(b.traits.unsubscribes);
    EXPECT_FALSE(b.traits.isList);
    // The header value was "  BULK ": it is recognised despite its spaces and capitals.
    // "Auto-Submitted: no" in turn does not make a message automated.
    EXPECT_TRUE(b.traits.isBulk);
    EXPECT_FALSE(b.traits.isAutomated);
    EXPECT_EQ(b.traits.provider, MailCategory::updates);
    const ListHeaders &a = headers.at(uidOf(automated));
    EXPECT_FALSE(a.unsubscribe);
    EXPECT_TRUE(a.traits.isBulk);
    EXPECT_TRUE(a.traits.isDiscussion);
    EXPECT_TRUE(a.traits.isAutomated);
    // Thirteen headers are asked for here against nine in a plain listing, so a listing alone does
    // not supply everything this answer needs.
    EXPECT_EQ(gmail.requests("GET", "messages/" + bulk).first().all("metadataHeaders").size(), 13);
}

TEST_F(GmailListingTest, SearchLabelNamesAndMessageIDs)
{
    const QString travel = gmail.addLabel("Travel");
    const QString hidden = gmail.addLabel("Quillbox/Work");
    FakeGmail::NewMessage m;
    m.messageID = "<trip@example.com>";
    m.subject = "Trip to Lisbon";
    m.labels = {"INBOX", "STARRED", travel, hidden};
    const QString trip = gmail.addMessage(m);
    m = {};
    m.subject = "Other";
    gmail.addMessage(m);
    auto session = listed();

    // Surrounding blanks, the line break and the angle brackets are stripped before the id goes
    // into the query.
    const auto found = runTask(session->foundByMessageID(" <trip@example.com>\r\n", "INBOX"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().subject, "Trip to Lisbon");
    EXPECT_EQ(gmail.requests("GET", "messages").last().item("q"), "trip@example.com");
    EXPECT_EQ(runTask(session->flaggedMessages("INBOX", 10)).size(), 1);
    EXPECT_EQ(gmail.requests("GET", "messages").last().item("q"), "is:starred");
    gmail.clearRequests();
    // Nothing remains of "<>" after stripping, so no search is sent.
    EXPECT_TRUE(runTask(session->foundByMessageID("<>", "INBOX")).isEmpty());
    EXPECT_EQ(gmail.requests().size(), 0);

    QList<RemoteMessage> hits;
    // The callback is a coroutine whose capture lives in the lambda object, so it is kept in a
    // named variable that outlasts the search. It takes the list by value so that the coroutine
    // owns its copy.
    MailSession::Found collect = [&hits](QList<RemoteMessage> found) -> QCoro::Task<void> {
        hits += found;
        co_return;
    };
    runTask(session->search("Lisbon", "[Gmail]/All Mail", 5, MonotonicClock::now(), collect));
    EXPECT_EQ(hits.size(), 1);

    // 4242 belongs to no message and is dropped from the answer. The app's own label is filtered
    // out too, leaving "Travel".
    const MailSession::UIDs asked{uidOf(trip), 4242};
    const auto labels = runTask(session->gmailLabels(asked, "INBOX"));
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels.at(uidOf(trip)), QStringList{"Travel"});
    EXPECT_EQ(gmail.requests("GET", "messages/" + trip).last().item("format"), "minimal");
}

// Without a doorbell the three calls simply finish. With one, they add up to one close and two
// resets on it, and Gmail is not contacted either way.
TEST_F(GmailListingTest, CloseAndResetGoToTheDoorbell)
{
    auto lone = makeSession();
    runTask(lone->close());
    runTask(lone->reset());
    runTask(lone->resume());
    EXPECT_EQ(gmail.requests().size(), 0);

    auto doorbell = std::make_shared<FakeGmailDoorbell>();
    auto session = makeSession(doorbell);
    runTask(session->close());
    runTask(session->reset());
    runTask(session->resume());
    EXPECT_EQ(doorbell->closes, 1);
    EXPECT_EQ(doorbell->resets, 2);
    EXPECT_EQ(gmail.requests().size(), 0);
}

TEST_F(GmailListingTest, TheServiceProbeReadsTheProfile)
{
    auto session = makeSession();
    const QList<std::pair<QString, QString>> noItems;
    runTask(session->request("profile", noItems));
    EXPECT_EQ(gmail.count("GET", "profile"), 1);
    // A success status is not enough: a body that is not JSON must still raise an error.
    gmail.script("GET", "profile", FakeGmail::Answer{200, "not json", {}});
    EXPECT_THROW(runTask(session->request("profile", noItems)), GmailError);
}
