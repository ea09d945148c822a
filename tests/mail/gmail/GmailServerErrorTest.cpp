// Server errors that leave open whether Google carried a request out, and
// messages deleted between a listing and their fetch.

#include "GmailTestSupport.h"
#include "mail/model/LabelKeyword.h"

using namespace qb;
using namespace qb::test;

namespace {

// Puts a Gmail session through server errors and sudden deletions and checks that nothing is made
// twice, lost without an error or allowed to spoil a whole answer. makings() builds a table in
// which each row names a request, runs the operation behind it and lists what exists afterwards.
// The tests script failures for a row's method and path, run the row, then compare the things
// found and the requests counted. The deletion tests take a message away before its fetch and
// translate local numbers back to Gmail ids to see which messages remain.
class GmailServerErrorTest : public GmailTest {
protected:
    // A request that makes something, and what it made.
    struct Making {
        // Shown in failure messages, since all rows run through the same checks.
        QString name;
        QByteArray method;
        QString path;
        // Runs the operation; the Gmail id it reports, when it reports one.
        std::function<std::optional<QString>(GmailSession &)> make;
        // What there is of the thing afterwards: once, or for a deletion none.
        std::function<QStringList()> things;
        qsizetype expected = 1;
    };

    // Takes the id without angle brackets and adds them here, so the same bare text can be given
    // to withMessageID(). The Message-ID header is what lets a copy be looked for after an error.
    static QByteArray rawWithID(const QString &messageID)
    {
        return "From: Ann <ann@example.com>\r\nTo: me@example.com\r\nSubject: Copied\r\n"
               "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\nMessage-ID: <"
            + messageID.toUtf8() + ">\r\n\r\nBody\r\n";
    }

    static OutgoingMessage outgoing(const QString &messageID)
    {
        OutgoingMessage message;
        message.from = MailAddress("Me", "me@example.com");
        message.to = {MailAddress("Ann", "ann@example.com")};
        message.subject = "Plans";
        message.body = "See you at eight.";
        message.messageID = "<" + messageID + ">";
        return message;
    }

    // Returns every label of that name, ignoring case, rather than a yes or no: a label made twice
    // shows up as two entries.
    QStringList labelsNamed(const QString &name) const
    {
        QStringList out = gmail.labelNames();
        out.removeIf([&](const QString &n) { return n.compare(name, Qt::CaseInsensitive) != 0; });
        return out;
    }

    // Every kind of request that makes something, each making its own thing
    // (`n` keeps the things of several runs apart). The labels renamed and
    // deleted are added here: list the folders afterwards.
    QList<Making> makings(const QString &n)
    {
        const QString copy = "copy" + n + "@example.com";
        const QString thrown = "thrown" + n + "@example.com";
        const QString sent = "sent" + n + "@example.com";
        const QString draft = "draft" + n + "@example.com";
        const QString oldName = "Old " + n;
        const QString doomed = "Doomed " + n;
        gmail.addLabel(oldName);
        gmail.addLabel(doomed);
        FakeGmail::NewMessage m;
        // The app label row needs a numbered message to put its keyword on.
        const MailSession::UIDs tagged{uidOf(gmail.addMessage(m))};
        // An operation that returns no number yields a text that matches no Gmail id, so the
        // comparison fails. An empty optional would instead be taken for a row that reports
        // nothing, and the comparison would be skipped.
        const auto remote = [this](const QString &key, std::optional<MailSession::UID> uid) -> std::optional<QString> {
            if (!uid)
                return QString("no number");
            return ids->remoteID("acct", key, *uid);
        };
        // The rows run after this method has returned, so their lambdas copy the names and ids;
        // capturing them by reference would leave them dangling.
        return {
            {"a raw copy", "POST", "messages",
             [=, this](GmailSession &s) { return remote("INBOX", runTask(s.appendRaw(rawWithID(copy), "INBOX", true, false, std::nullopt))); },
             [=, this] { return gmail.withMessageID(copy); }},
            {"a raw copy into the trash", "POST", "messages",
             [=, this](GmailSession &s) {
                 // The number is looked up under the key of the folder the copy went to, since
                 // each folder has its own numbers.
                 return remote("TRASH", runTask(s.appendRaw(rawWithID(thrown), "[Gmail]/Trash", true, false, std::nullopt)));
             },
             [=, this] { return gmail.withMessageID(thrown); }},
            {"a sent copy", "POST", "messages",
             [=, this](GmailSession &s) { return remote("SENT", runTask(s.append(outgoing(sent), "[Gmail]/Sent Mail", false))); },
             [=, this] { return gmail.withMessageID(sent); }},
            {"a draft", "POST", "drafts",
             [=, this](GmailSession &s) { return remote("DRAFT", runTask(s.append(outgoing(draft), "[Gmail]/Drafts", true))); },
             [=, this] { return gmail.withMessageID(draft); }},
            {"a folder", "POST", "labels",
             [=, this](GmailSession &s) {
                 runTask(s.createFolder("New " + n));
                 return std::nullopt;
             },
             [=, this] { return labelsNamed("New " + n); }},
            {"an app label", "POST", "labels",
             [=, this](GmailSession &s) {
                 // No label for this keyword exists yet, so setting it makes the session create
                 // "Quillbox/Work" plus n first.
                 const std::set<QString> keywords{labelKeyword("Work" + n)};
                 runTask(s.setKeywords(keywords, true, tagged, "INBOX"));
                 return std::nullopt;
             },
             [=, this] { return labelsNamed("Quillbox/Work" + n); }},
            {"a renamed folder", "PATCH", "labels/*",
             [=, this](GmailSession &s) {
                 // The row counts the new and the old name together: a rename that left an
                 // additional label behind would give two.
                 runTask(s.renameFolder(oldName, "Renamed " + n));
                 return std::nullopt;
             },
             [=, this] { return labelsNamed("Renamed " + n) + labelsNamed(oldName); }},
            {"a deleted folder", "DELETE", "labels/*",
             [=, this](GmailSession &s) {
                 runTask(s.deleteFolder(doomed));
                 return std::nullopt;
             },
             [=, this] { return labelsNamed(doomed); }, 0},
        };
    }

    // Removes the message from the mailbox right after Google answered the request.
    void removeAfter(const QString &path, const QString &id)
    {
        // The hook runs after the answer was given, so the listing still names the message while
        // its later fetch finds nothing. The check for contains() keeps a repeated request from
        // removing it again. There is one hook at a time; setting it replaces the former one.
        gmail.answered = [this, path, id](const FakeGmail::Request &r) {
            if (r.method == "GET" && r.path == path && gmail.contains(id))
                gmail.remove(id);
        };
    }

    // A number without a Gmail id becomes "?" instead of being dropped, so it shows up as a
    // mismatch.
    QStringList gmailIDs(const QList<RemoteMessage> &messages, const QString &key = "INBOX")
    {
        QStringList out;
        for (const RemoteMessage &m : messages)
            out.append(ids->remoteID("acct", key, m.uid).value_or("?"));
        return out;
    }
    // For answers keyed by local number; the inbox key is fixed. The map runs in number order, so
    // the ids are sorted to make them comparable.
    template<typename T>
    QStringList gmailIDs(const std::map<MailSession::UID, T> &answer)
    {
        QStringList out;
        for (const auto &[uid, value] : answer)
            out.append(ids->remoteID("acct", "INBOX", uid).value_or("?"));
        out.sort();
        return out;
    }
};

} // namespace

// The fake carries the request out and then answers with an error. The session has to discover
// that the thing exists and report success: one request sent, one thing present, and the id it
// reports is that of the thing found.
TEST_F(GmailServerErrorTest, WhatGoogleMadeDespiteAServerErrorIsNotMadeTwice)
{
    for (const int status : {500, 502, 503, 504}) {
        const QList<Making> rows = makings(QString::number(status));
        auto session = listed();
        for (const Making &row : rows) {
            const QString what = row.name + " after " + QString::number(status);
            gmail.clearRequests();
            gmail.scriptAfterDoing(row.method, row.path, FakeGmail::error(status, "Backend Error"));
            std::optional<QString> reported;
            EXPECT_NO_THROW(reported = row.make(*session)) << what.toStdString();
            const QStringList things = row.things();
            EXPECT_EQ(things.size(), row.expected) << what.toStdString();
            EXPECT_EQ(gmail.count(row.method, row.path), 1) << what.toStdString();
            // Rows for labels report no id, and after a deletion there is nothing to compare with.
            if (reported && !things.isEmpty()) {
                EXPECT_EQ(*reported, things.first()) << what.toStdString();
            }
        }
    }
}

TEST_F(GmailServerErrorTest, WhatGoogleDidNotMakeIsSentAgainOnce)
{
    struct Case {
        const char *name;
        QList<FakeGmail::Answer> before;   // answers that carry nothing out
        bool lastDone = false;             // a further server error after carrying it out
        // How often the row's own request goes out, the first try included.
        int sends;
        // How many reads the session makes to find out whether a failed request took effect.
        int lookUps;
    };
    // One server error costs 2 sends and 1 look-up: send, fail, look, send again. In the second
    // case three errors and a fourth after the work was done give 4 sends and 4 look-ups, and it
    // is the last look-up that finds the thing and turns the failure into success.
    const QList<Case> cases{
        {"a server error", {FakeGmail::error(503, "Backend Error")}, false, 2, 1},
        {"server errors until the last try", {FakeGmail::error(500, "x"), FakeGmail::error(502, "x"), FakeGmail::error(503, "x")}, true, 4, 4},
        // Refused rates were not carried out: sent again without a look-up.
        {"too many requests", {FakeGmail::error(429, "Too many")}, false, 2, 0},
        {"a rate limit", {FakeGmail::error(403, "Rate", "userRateLimitExceeded")}, false, 2, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QList<Making> rows = makings(QString::number(++n));
        auto session = listed();
        for (const Making &row : rows) {
            const QString what = row.name + " after " + c.name;
            gmail.clearRequests();
            // Scripted answers are used in the order they were added, so the error after carrying
            // out, added below, meets the last try.
            for (const FakeGmail::Answer &answer : c.before)
                gmail.script(row.method, row.path, answer);
            if (c.lastDone)
                gmail.scriptAfterDoing(row.method, row.path, FakeGmail::error(504, "Gateway"));
            EXPECT_NO_THROW(row.make(*session)) << what.toStdString();
            EXPECT_EQ(row.things().size(), row.expected) << what.toStdString();
            EXPECT_EQ(gmail.count(row.method, row.path), c.sends) << what.toStdString();
            // Messages, drafts and labels are looked for through their lists. Reads of a single
            // label count for the rename and delete rows alone, which are the ones not using POST.
            const int lookUps = gmail.count("GET", "messages") + gmail.count("GET", "drafts") + gmail.count("GET", "labels")
                              + (row.method == "POST" ? 0 : gmail.count("GET", "labels/*"));
            EXPECT_EQ(lookUps, c.lookUps) << what.toStdString();
        }
    }
}

TEST_F(GmailServerErrorTest, ServerErrorsToTheEndAreStillAnError)
{
    auto session = listed();
    // Four errors cover the first try and all three repeats, so the session has to give up and
    // pass on the status it received.
    gmail.script("POST", "messages", FakeGmail::error(503, "Backend Error"), 4);
    const auto error = expectThrow<GmailError>(
        [&] { runTask(session->appendRaw(rawWithID("late@example.com"), "INBOX", true, false, std::nullopt)); });
    EXPECT_EQ(error.statusCode(), 503);
    EXPECT_TRUE(gmail.withMessageID("late@example.com").isEmpty());
    // Looked for after every answer, the last one too.
    EXPECT_EQ(gmail.count("GET", "messages"), 4);

    // A copy without a Message-ID cannot be looked for: it is sent again as before.
    gmail.clearRequests();
    gmail.script("POST", "messages", FakeGmail::error(503, "Backend Error"));
    // The result is an optional number; being set shows that the second try succeeded and the copy
    // was numbered.
    EXPECT_TRUE(runTask(session->appendRaw("Subject: No id\r\n\r\nBody\r\n", "INBOX", true, false, std::nullopt)));
    EXPECT_EQ(gmail.count("POST", "messages"), 2);
    EXPECT_EQ(gmail.count("GET", "messages"), 0);
}

TEST_F(GmailServerErrorTest, MessagesDeletedMeanwhileAreLeftOut)
{
    struct Case {
        const char *name;
        // Asks with the three messages of the inbox, the middle one deleted meanwhile.
        std::function<QStringList(GmailSession &, const QStringList &made, const MailSession::UIDs &)> ask;
    };
    // The first two cases list and fetch in one call, so the deletion has to happen in between,
    // through the hook. The other three are handed their numbers, so removing the message before
    // the call is enough.
    const QList<Case> cases{
        {"the newest page",
         [&](GmailSession &s, const QStringList &made, const MailSession::UIDs &) {
             removeAfter("messages", made.at(1));
             return gmailIDs(runTask(s.recentMessages("INBOX", 10)).messages);
         }},
        {"a search",
         [&](GmailSession &s, const QStringList &made, const MailSession::UIDs &) {
             removeAfter("messages", made.at(1));
             return gmailIDs(runTask(s.plainSearch("note", "INBOX", 10)));
         }},
        {"previews",
         [&](GmailSession &s, const QStringList &made, const MailSession::UIDs &uids) {
             gmail.remove(made.at(1));
             return gmailIDs(runTask(s.previews(uids, "INBOX")));
         }},
        {"list headers",
         [&](GmailSession &s, const QStringList &made, const MailSession::UIDs &uids) {
             gmail.remove(made.at(1));
             return gmailIDs(runTask(s.listHeaders(uids, "INBOX")));
         }},
        {"bodies",
         [&](GmailSession &s, const QStringList &made, const MailSession::UIDs &uids) {
             gmail.remove(made.at(1));
             return gmailIDs(runTask(s.bodies(uids, "INBOX")));
         }},
    };
    for (const Case &c : cases) {
        // Drops the hook a former case may have left, so it cannot act on this case's requests.
        gmail.answered = nullptr;
        QStringList made;
        MailSession::UIDs uids;
        for (int i = 0; i < 3; ++i) {
            FakeGmail::NewMessage m;
            m.text = "note " + QString::number(i);
            // The dates lie one second apart, which gives the three messages a definite order.
            m.internalDate = 1700000000000 + i * 1000;
            made.append(gmail.addMessage(m));
            // Asking for the number here makes sure each message has one before the session is
            // used, as three of the cases pass the numbers in.
            uids.append(uidOf(made.last()));
        }
        auto session = listed();
        QStringList got;
        EXPECT_NO_THROW(got = c.ask(*session, made, uids)) << c.name;
        // Both lists are sorted because the cases answer in different orders; the check is about
        // which messages are there.
        got.sort();
        QStringList kept{made.at(0), made.at(2)};
        kept.sort();
        EXPECT_EQ(got, kept) << c.name;
        // Clears the inbox for the next case, whose expected answer holds nothing but its own
        // messages.
        for (const QString &id : made)
            gmail.remove(id);
    }

}

// The history answer names two new messages, but one is gone before it can be fetched. The changes
// must still arrive, holding the other one, instead of the whole call failing.
TEST_F(GmailServerErrorTest, ANewMessageDeletedBeforeItIsFetchedIsLeftOutOfTheChanges)
{
    FakeGmail::NewMessage m;
    gmail.addMessage(m);
    auto session = listed();
    // Provides the starting point: the page's uidValidity and mod-sequence are handed to changes()
    // below, so both messages added afterwards count as new.
    const FolderPage page = runTask(session->recentMessages("INBOX", 10));
    m.internalDate += 1000;
    const QString kept = gmail.addMessage(m);
    m.internalDate += 1000;
    const QString gone = gmail.addMessage(m);
    // The hook is set on "history" here, because changes() learns of new messages from that
    // request and not from a message listing.
    removeAfter("history", gone);
    const MailSession::UIDs known{page.messages.first().uid};
    const auto changes = runTask(session->changes("INBOX", 0, known, page.uidValidity, page.highestModSeq, 50));
    ASSERT_TRUE(changes);
    EXPECT_EQ(gmailIDs(changes->newMessages), QStringList{kept});
}
