// Listing fallbacks, Gmail labels, moves and searches against servers that
// answer in ways Dovecot doesn't.

#include "ScriptedSupport.h"

#include "mail/model/AttachmentDownload.h"
#include "mail/model/MailServiceError.h"
#include "platform/imap/ImapErrors.h"

using namespace qb;
using namespace qb::test;

namespace {

using ScriptedListing = ScriptedSessionTest;

QByteArray ok(const QByteArray &tag) { return tag + " OK done\r\n"; }

TEST_F(ScriptedListing, AnEnvelopeThatCannotBeDecodedSwitchesToHeaderFieldsForGood)
{
    auto session = open();
    script.handlers["UID FETCH"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        QByteArray out;
        for (quint32 uid : idsIn(args)) {
            if (args.contains("ENVELOPE"))
                out += "* " + QByteArray::number(uid) + " FETCH (UID " + QByteArray::number(uid)
                       + " ENVELOPE (\"date\" \"subject\" ((\"x\" NIL))))\r\n";
            else
                out += headerAnswer(uid);
        }
        s.send(out + ok(tag));
    };
    LogCapture log(LogCapture::Lines::mailWithDebug);
    const auto listed = runTask(session->messages({1, 2}, QStringLiteral("INBOX")));
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].subject, QStringLiteral("subject 1"));
    EXPECT_EQ(listed[1].messageID, QStringLiteral("<m2@example.org>"));
    EXPECT_EQ(listed[1].from.email, QStringLiteral("alice@example.org"));
    EXPECT_TRUE(session->inspect().listsFromHeaders);
    EXPECT_EQ(log.count(QStringLiteral("an envelope the library could not read")), 1);
    // Every later listing asks for header fields.
    const int envelopes = int(std::count_if(script.received.cbegin(), script.received.cend(),
                                            [](const QByteArray &l) { return l.contains("ENVELOPE"); }));
    EXPECT_EQ(runTask(session->messages({3}, QStringLiteral("INBOX"))).size(), 1);
    EXPECT_EQ(std::count_if(script.received.cbegin(), script.received.cend(),
                            [](const QByteArray &l) { return l.contains("ENVELOPE"); }),
              envelopes);
    EXPECT_TRUE(sent("UID FETCH").last().contains("HEADER.FIELDS (From To Cc Bcc Reply-To Subject Date Message-ID"));
    EXPECT_TRUE(sent("UID FETCH").last().contains("List-Id"));
    // History asks only for the envelope's fields; the list fields wait for their own question.
    script.handlers["UID SEARCH"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        if (args.startsWith("RETURN"))
            s.send(tag + " BAD Error in IMAP command: Unknown argument\r\n");
        else
            s.send("* SEARCH 1 2 3\r\n" + ok(tag));
    };
    const auto older = runTask(session->olderMessages(QStringLiteral("INBOX"), 4, 10));
    ASSERT_EQ(uidsOf(older), (QList<quint32>{1, 2, 3}));
    EXPECT_EQ(older[1].messageID, QStringLiteral("<m2@example.org>"));
    EXPECT_FALSE(older[1].traits);
    EXPECT_TRUE(sent("UID FETCH").last().contains(
        "HEADER.FIELDS (From To Cc Bcc Reply-To Subject Date Message-ID In-Reply-To)]"))
        << sent("UID FETCH").last().toStdString();
    EXPECT_FALSE(sent("UID FETCH").last().contains("List-Id"));
}

// A listing asks no arrival date with the envelopes; a message whose own
// date is missing or doesn't read is dated by its arrival, asked of those
// messages alone, and one whose envelope holds nothing at all is listed by it.
TEST_F(ScriptedListing, OnlyMessagesWithoutAReadableDateAreAskedTheirArrival)
{
    auto session = open();
    struct Case {
        quint32 uid;
        QByteArray date;   // the envelope's
        int day;   // of December 2026 it reads as; none: its arrival is asked
    };
    const std::vector<Case> cases{
        {1, "\"Tue, 15 Dec 2026 10:00:00 +0100\"", 15},
        {2, "NIL", 0},
        {3, "\"someday soon\"", 0},
        {4, "NIL", 0},   // and nothing else in its envelope
        {5, "\"Wed, 16 Dec 2026 10:00:00 +0100\"", 16},
    };
    script.handlers["UID FETCH"] = [&cases](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        QByteArray out;
        for (const Case &c : cases) {
            if (!idsIn(args).contains(c.uid))
                continue;
            const QByteArray n = QByteArray::number(c.uid);
            if (!args.contains("ENVELOPE"))
                out += "* " + n + " FETCH (UID " + n + " INTERNALDATE \"01-Mar-2025 08:30:00 +0000\")\r\n";
            else if (c.uid == 4)
                out += "* " + n + " FETCH (UID " + n + " ENVELOPE (NIL NIL NIL NIL NIL NIL NIL NIL NIL NIL) FLAGS ())\r\n";
            else
                out += "* " + n + " FETCH (UID " + n + " ENVELOPE (" + c.date + " \"subject " + n
                       + "\" ((\"Alice\" NIL \"alice\" \"example.org\")) NIL NIL NIL NIL NIL NIL \"<m" + n
                       + "@example.org>\") FLAGS ())\r\n";
        }
        s.send(out + ok(tag));
    };
    const auto listed = runTask(session->messages({1, 2, 3, 4, 5}, QStringLiteral("INBOX")));
    ASSERT_EQ(uidsOf(listed), (QList<quint32>{1, 2, 3, 4, 5}));
    const QList<QByteArray> fetches = sent("UID FETCH");
    ASSERT_EQ(fetches.size(), 2);
    EXPECT_FALSE(fetches[0].contains("INTERNALDATE")) << fetches[0].toStdString();
    QList<quint32> asked;
    for (const Case &c : cases)
        if (!c.day)
            asked.append(c.uid);
    EXPECT_EQ(idsIn(fetches[1].mid(10)), asked) << fetches[1].toStdString();
    const Date arrival = Date::fromDateTime(QDateTime(QDate(2025, 3, 1), QTime(8, 30), Qt::UTC));
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const Case &c = cases[size_t(i)];
        EXPECT_EQ(listed[i].date,
                  c.day ? Date::fromDateTime(QDateTime(QDate(2026, 12, c.day), QTime(9, 0), Qt::UTC)) : arrival)
            << c.uid;
    }
    // Every one dated by its envelope: nothing more is asked.
    EXPECT_EQ(runTask(session->messages({1, 5}, QStringLiteral("INBOX"))).size(), 2);
    EXPECT_EQ(sent("UID FETCH").size(), 3);
}

TEST_F(ScriptedListing, OversizeAnswersAreHalvedDownToAPlaceholder)
{
    auto p = parts();
    p.settings.responseLimit = 4096;
    auto session = open(p);
    script.handlers["UID FETCH"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        QByteArray out;
        for (quint32 uid : idsIn(args)) {
            if (uid == 3 && args.contains("HEADER.FIELDS")) // its headers are too long for any answer
                out += headerAnswer(uid, "X-Long: " + QByteArray(9000, 'x') + "\r\n");
            else if (uid == 3)
                out += "* 3 FETCH (UID 3 INTERNALDATE \"15-Dec-2026 10:00:00 +0100\" FLAGS (\\Flagged))\r\n";
            else
                out += envelopeAnswer(uid);
        }
        s.send(out + ok(tag));
    };
    const auto listed = runTask(session->messages({1, 2, 3, 4}, QStringLiteral("INBOX")));
    ASSERT_EQ(listed.size(), 4);
    EXPECT_EQ(uidsOf(listed), (QList<quint32>{1, 2, 3, 4}));
    EXPECT_EQ(listed[2].subject, QStringLiteral("(This message's headers are too long to list; open it on the web)"));
    EXPECT_TRUE(listed[2].isFlagged);
    EXPECT_EQ(listed[3].subject, QStringLiteral("subject 4"));
    // 1:4, then 1:2 and 3:4, then 3 and 4; the short headers of 3; its last resort.
    QList<QList<quint32>> asked;
    for (const auto &l : sent("UID FETCH"))
        asked.append(idsIn(l.mid(10)));
    EXPECT_EQ(asked, (QList<QList<quint32>>{{1, 2, 3, 4}, {1, 2}, {3, 4}, {3}, {4}, {3}, {3}}));
    EXPECT_TRUE(sent("UID FETCH").last().contains("(UID INTERNALDATE FLAGS)"));
    EXPECT_FALSE(session->inspect().slowListPiece); // oversize is not slowness
}

TEST_F(ScriptedListing, ABatchThatTimesOutIsSplitAndLaterListingsGoTenAtATime)
{
    auto session = open();
    bool first = true;
    script.handlers["UID FETCH"] = [&first](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        if (std::exchange(first, false))
            return; // the first batch of three gets no answer in time
        QByteArray out;
        for (quint32 uid : idsIn(args))
            out += envelopeAnswer(uid);
        s.send(out + ok(tag));
    };
    LogCapture log(LogCapture::Lines::mailWithDebug);
    EXPECT_EQ(uidsOf(runTask(session->messages({1, 2, 3}, QStringLiteral("INBOX")))), (QList<quint32>{1, 2, 3}));
    EXPECT_EQ(session->inspect().slowListPiece, 10);
    EXPECT_EQ(log.count(QStringLiteral("took longer than the library waits for the list of 3 messages; 10 at a time")),
              1);
    QList<quint32> many;
    for (quint32 i = 1; i <= 25; ++i)
        many.append(i);
    const int before = count("UID FETCH");
    EXPECT_EQ(runTask(session->messages(many, QStringLiteral("INBOX"))).size(), 25);
    const auto fetches = sent("UID FETCH").mid(before);
    ASSERT_EQ(fetches.size(), 3);
    EXPECT_EQ(idsIn(fetches[0].mid(10)).size(), 10);
    EXPECT_EQ(idsIn(fetches[2].mid(10)).size(), 5);
}

TEST_F(ScriptedListing, AFlagReadThatTimesOutIsNeitherGoneNorChanged)
{
    auto session = open();
    // The flags of UID 2 never come; the others' do.
    script.handlers["UID FETCH"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        const QList<quint32> uids = idsIn(args);
        if (uids.contains(2))
            return;
        QByteArray out;
        for (quint32 uid : uids)
            out += "* " + QByteArray::number(uid) + " FETCH (UID " + QByteArray::number(uid) + " FLAGS (\\Seen))\r\n";
        s.send(out + ok(tag));
    };
    LogCapture log(LogCapture::Lines::mailWithDebug);
    const auto changes = runTask(session->changes(QStringLiteral("INBOX"), 3, {1, 2, 3}, 7, std::nullopt, 50));
    ASSERT_TRUE(changes);
    EXPECT_TRUE(changes->vanished.isEmpty()) << changes->vanished.size();
    std::vector<quint32> flagged;
    for (const auto &[uid, flags] : changes->flags)
        flagged.push_back(uid);
    EXPECT_EQ(flagged, (std::vector<quint32>{1, 3}));
    EXPECT_EQ(log.count(QStringLiteral("1 known not answered in time")), 1);

    // Once the server answers for it again, the next pass tells what is gone.
    script.handlers["UID FETCH"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        s.send("* 1 FETCH (UID 1 FLAGS ())\r\n* 3 FETCH (UID 3 FLAGS ())\r\n" + ok(tag));
    };
    const auto later = runTask(session->changes(QStringLiteral("INBOX"), 3, {1, 2, 3}, 7, std::nullopt, 50));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->vanished, (QList<quint32>{2}));
}

TEST_F(ScriptedListing, AFlagReadThatNeverAnswersStopsAfterAFewSingleMessages)
{
    auto session = open();
    // A big folder without CHANGEDSINCE: every known message's flags are read, and none come.
    script.handlers["SELECT"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        s.send("* 600 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n* OK [UIDNEXT 601] ok\r\n" + tag + " OK [READ-WRITE] done\r\n");
    };
    script.handlers["UID FETCH"] = [](ScriptSession &, const QByteArray &, const QByteArray &) {};
    MailSession::UIDs known;
    for (quint32 uid = 1; uid <= 600; ++uid)
        known.append(uid);
    try {
        runTask(session->changes(QStringLiteral("INBOX"), 600, known, 7, std::nullopt, 50), 30s);
        FAIL() << "answered";
    } catch (const MailServiceError &e) {
        EXPECT_EQ(e.errorCase(), MailServiceError::Case::timedOut);
    }
    // The whole set, then three messages on their own: not a time-out at every halving.
    QList<QList<quint32>> asked;
    for (const auto &l : sent("UID FETCH"))
        asked.append(idsIn(l.mid(10)));
    EXPECT_EQ(asked, (QList<QList<quint32>>{known, {1}, {2}, {3}}));
}

// A caller's retry right after a FETCH the server left unanswered until it
// was given up (the store's, over fresh connections) fails at once, and so
// does whatever else asks the folder meanwhile (a listing, a flag read); the
// folder is asked again after a pause that doubles with each give-up in a
// row, and an answer ends the run.
TEST_F(ScriptedListing, AFolderThatFellSilentIsAskedAgainOnlyAfterAPauseThatGrows)
{
    auto now = std::make_shared<ImapMailSession::Clock::time_point>(ImapMailSession::Clock::now());
    auto limits = fastLimits();
    limits.now = [now] { return *now; };
    limits.quietProbeAfter = 24h;
    auto session = open(parts(), limits);
    bool answers = false;
    script.handlers["UID FETCH"] = [&answers](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        if (!answers)
            return;
        QByteArray out;
        for (quint32 uid : idsIn(args))
            out += args.contains("ENVELOPE")
                ? envelopeAnswer(uid)
                : "* " + QByteArray::number(uid) + " FETCH (UID " + QByteArray::number(uid) + " FLAGS ())\r\n";
        s.send(out + ok(tag));
    };
    enum class Read { flags, listing };
    const auto read = [&](Read r) {
        if (r == Read::flags)
            return runTask(session->changes(QStringLiteral("INBOX"), 3, {1, 2, 3}, 7, std::nullopt, 50), 30s)
                .has_value();
        return runTask(session->messages({1, 2, 3}, QStringLiteral("INBOX")), 30s).size() == 3;
    };
    struct Step {
        const char *name;
        std::chrono::seconds later;   // the clock moved before the read
        bool reset;                   // fresh connections first, as the store gives them
        Read what;
        int fetches;                  // UID FETCH commands the read sends
        bool listed;
    };
    const Step steps[] = {
        {"the first read waits out the silence", 0s, false, Read::flags, 4, false},
        {"the retry at once", 0s, true, Read::flags, 0, false},
        {"a listing meanwhile", 0s, false, Read::listing, 0, false},
        {"a minute later: asked again", 60s, false, Read::listing, 4, false},
        {"a minute after that: still left alone", 60s, false, Read::flags, 0, false},
        {"two minutes after the second give-up", 60s, true, Read::flags, 4, false},
        {"it answers", 240s, false, Read::listing, 1, true},
        {"and is asked as usual from then on", 0s, false, Read::flags, 1, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        *now += step.later;
        if (step.reset)
            runTask(session->reset());
        answers = step.listed;
        const int before = count("UID FETCH");
        bool listed = false;
        try {
            listed = read(step.what);
        } catch (const MailServiceError &e) {
            EXPECT_EQ(e.errorCase(), MailServiceError::Case::timedOut);
        }
        EXPECT_EQ(listed, step.listed);
        EXPECT_EQ(count("UID FETCH") - before, step.fetches);
    }
}

TEST_F(ScriptedListing, AServerThatAnswersNoFetchFailsTheListingAfterAFewSingleMessages)
{
    auto session = open();
    script.handlers["UID FETCH"] = [](ScriptSession &, const QByteArray &, const QByteArray &) {};
    LogCapture log(LogCapture::Lines::mailWithDebug);
    QList<quint32> uids;
    for (quint32 uid = 1; uid <= 40; ++uid)
        uids.append(uid);
    try {
        runTask(session->messages(uids, QStringLiteral("INBOX")), 30s);
        FAIL() << "listed";
    } catch (const MailServiceError &e) {
        EXPECT_EQ(e.errorCase(), MailServiceError::Case::timedOut);
    }
    // 1:40, then 1, 2 and 3 on their own: then it gives up, and the turn is not run again.
    QList<QList<quint32>> asked;
    for (const auto &l : sent("UID FETCH"))
        asked.append(idsIn(l.mid(10)));
    EXPECT_EQ(asked, (QList<QList<quint32>>{uids, {1}, {2}, {3}}));
    EXPECT_EQ(log.count(QStringLiteral("3 messages in a row got no answer in time")), 1);

    // The background connection serves the next operation at once.
    script.handlers["STATUS"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        s.send("* STATUS INBOX (MESSAGES 3 UNSEEN 1)\r\n" + ok(tag));
    };
    EXPECT_EQ(runTask(session->counts({QStringLiteral("INBOX")})).size(), 1u);

    // A single slow message among answered ones is still listed as before
    // (in another folder: this one is left alone for a while).
    script.handlers["UID FETCH"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        const QList<quint32> asked = idsIn(args);
        if (asked.contains(2) && !args.contains("(UID INTERNALDATE FLAGS)"))
            return;
        QByteArray out;
        for (quint32 uid : asked)
            out += envelopeAnswer(uid);
        s.send(out + ok(tag));
    };
    EXPECT_EQ(uidsOf(runTask(session->messages({1, 2, 3}, QStringLiteral("Archive")), 30s)), (QList<quint32>{1, 2, 3}));
}

TEST_F(ScriptedListing, GmailLabelsAreReadAndTakenOffOnlyTheExactMessages)
{
    script.capabilities += " X-GM-EXT-1";
    auto session = open();
    script.handlers["LIST"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        s.send("* LIST (\\HasNoChildren) \"/\" INBOX\r\n"
               "* LIST (\\HasNoChildren \\Important) \"/\" \"[Gmail]/Important\"\r\n"
               "* LIST (\\HasNoChildren) \"/\" Work\r\n" + ok(tag));
    };
    script.handlers["UID FETCH"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        QByteArray out;
        if (args.contains("X-GM-LABELS")) {
            out += "* 1 FETCH (UID 1 X-GM-MSGID 11 X-GM-THRID 12 X-GM-LABELS (\\Inbox \\Important Receipts))\r\n";
        } else {
            // The header search also found <za@x>; only <a@x> is the one.
            for (quint32 uid : idsIn(args)) {
                const QByteArray header = uid == 5 ? "Message-ID: <a@x>\r\n\r\n" : "Message-ID: <za@x>\r\n\r\n";
                out += "* " + QByteArray::number(uid) + " FETCH (UID " + QByteArray::number(uid)
                       + " BODY[HEADER.FIELDS (MESSAGE-ID)] {" + QByteArray::number(header.size()) + "}\r\n" + header
                       + ")\r\n";
            }
        }
        s.send(out + ok(tag));
    };
    script.handlers["UID SEARCH"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        s.send("* SEARCH 5 6\r\n" + ok(tag));
    };
    script.handlers["UID STORE"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &) { s.send(ok(tag)); };
    script.handlers["UID EXPUNGE"] = script.handlers["UID STORE"];
    script.handlers["UID COPY"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        s.send(tag + " OK [COPYUID 7 1 x] copied\r\n");
    };

    const auto labels = runTask(session->gmailLabels({1}, QStringLiteral("INBOX")));
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels.at(1), (QStringList{QStringLiteral("[Gmail]/Important"), QStringLiteral("Receipts")}));
    runTask(session->gmailLabels({1}, QStringLiteral("INBOX")));
    EXPECT_EQ(count("LIST"), 1);

    runTask(session->setGmailLabel(QStringLiteral("Work"), false, {1}, {QStringLiteral("<a@x>")},
                                   QStringLiteral("INBOX")));
    EXPECT_TRUE(sent("SELECT").last().startsWith("SELECT Work"));
    EXPECT_TRUE(sent("UID SEARCH").last().contains("HEADER Message-ID <a@x>")) << sent("UID SEARCH").last().constData();
    EXPECT_TRUE(sent("UID STORE").last().startsWith("UID STORE 5 +FLAGS (\\Deleted)"));
    EXPECT_TRUE(sent("UID EXPUNGE").last().startsWith("UID EXPUNGE 5"));

    LogCapture log(LogCapture::Lines::mailWithDebug);
    runTask(session->setGmailLabel(QStringLiteral("Work"), true, {1}, {}, QStringLiteral("INBOX")));
    EXPECT_TRUE(sent("UID COPY").last().startsWith("UID COPY 1 Work"));
    EXPECT_EQ(log.count(QStringLiteral("copy: done; the server's COPYUID was not taken")), 1);
}

TEST_F(ScriptedListing, MovesUseMoveWheneverAnnouncedAndNeverCopyTwice)
{
    // MOVE without UIDPLUS: still UID MOVE.
    script.capabilities = "IMAP4rev1 LITERAL+ IDLE MOVE ID ENABLE";
    script.handlers["UID MOVE"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &) { s.send(ok(tag)); };
    {
        auto session = open();
        runTask(session->move({1, 2}, QStringLiteral("INBOX"), QStringLiteral("Archive")));
        EXPECT_EQ(count("UID MOVE 1:2 Archive"), 1);
        EXPECT_EQ(count("UID COPY"), 0);
    }

    // UIDPLUS without MOVE: copy, store, and UID EXPUNGE of exactly those.
    script.capabilities = "IMAP4rev1 LITERAL+ IDLE UIDPLUS ID ENABLE";
    int copies = 0;
    script.handlers["UID COPY"] = [&copies](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        // The first COPY takes effect but its answer never comes.
        if (++copies > 1)
            s.send(ok(tag));
    };
    script.handlers["UID STORE"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &) { s.send(ok(tag)); };
    script.handlers["UID EXPUNGE"] = script.handlers["UID STORE"];
    script.handlers["STATUS"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        s.send("* STATUS Archive (MESSAGES 9 UIDNEXT 40)\r\n" + ok(tag));
    };
    script.handlers["UID FETCH"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        // In the target the copies of 1 and 2 arrived as 40 and 41; in the source they are 1 and 2.
        const bool target = args.startsWith("40:");
        const QList<quint32> uids = target ? QList<quint32>{40, 41} : idsIn(args);
        QByteArray out;
        for (quint32 uid : uids) {
            const quint32 original = target ? uid - 39 : uid;
            const QByteArray header = "Message-ID: <m" + QByteArray::number(original) + "@x>\r\n\r\n";
            out += "* " + QByteArray::number(uid) + " FETCH (UID " + QByteArray::number(uid)
                   + " BODY[HEADER.FIELDS (MESSAGE-ID)] {" + QByteArray::number(header.size()) + "}\r\n" + header
                   + ")\r\n";
        }
        s.send(out + ok(tag));
    };
    auto session = open(parts(500ms));
    runTask(session->move({1, 2}, QStringLiteral("INBOX"), QStringLiteral("Archive")));
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(count("UID STORE 1:2 +FLAGS (\\Deleted)"), 1);
    EXPECT_EQ(count("UID EXPUNGE 1:2"), 1);
    EXPECT_EQ(count("EXPUNGE"), 0);
    EXPECT_EQ(count("UID MOVE"), 2 - 1); // only the first session's
}

TEST_F(ScriptedListing, AMoveThatTimesOutMovesWhatIsLeft)
{
    auto session = open(parts(500ms));
    int moves = 0;
    script.handlers["UID MOVE"] = [&moves](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        if (++moves > 1)
            s.send(ok(tag));
    };
    script.handlers["UID FETCH"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        // Two of the five are still in the source.
        s.send("* 1 FETCH (UID 3 FLAGS ())\r\n* 2 FETCH (UID 5 FLAGS (\\Seen))\r\n" + ok(tag));
    };
    runTask(session->move({1, 2, 3, 4, 5}, QStringLiteral("INBOX"), QStringLiteral("Archive")));
    ASSERT_EQ(count("UID MOVE"), 2);
    EXPECT_TRUE(sent("UID MOVE").last().startsWith("UID MOVE 3,5 Archive"));
}

// A walk back through a folder with gaps in its UIDs lists every message
// once, in order; only its first page searches for UIDs, the stretches it
// lists ahead after that are each one UID FETCH of their range.
TEST_F(ScriptedListing, AWalkBackListsEveryMessageAndSearchesOnlyForItsFirstPage)
{
    auto session = open();
    QList<quint32> present;
    for (quint32 uid = 1; uid <= 3000; ++uid)
        if (uid % 3 != 0 && (uid < 1000 || uid > 1999))
            present.append(uid);
    const auto inRange = [present](const QByteArray &args) {
        const qsizetype at = args.indexOf("UID ");
        const QList<quint32> asked = idsIn(args.mid(at + 4));
        QList<quint32> out;
        for (quint32 uid : asked)
            if (std::binary_search(present.cbegin(), present.cend(), uid))
                out.append(uid);
        return out;
    };
    script.handlers["UID SEARCH"] = [inRange](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        if (args.startsWith("RETURN")) {
            s.send(tag + " BAD Error in IMAP command: Unknown argument\r\n");
            return;
        }
        QByteArray out = "* SEARCH";
        for (quint32 uid : inRange(args))
            out += ' ' + QByteArray::number(uid);
        s.send(out + "\r\n" + ok(tag));
    };
    script.handlers["UID FETCH"] = [present](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        QByteArray out;
        for (quint32 uid : idsIn(args))
            if (std::binary_search(present.cbegin(), present.cend(), uid))
                out += envelopeAnswer(uid);
        s.send(out + ok(tag));
    };
    QList<quint32> walked;
    quint32 before = 3001;
    int searchesAfterFirstPage = -1;
    for (int page = 0; page < 1000; ++page) {
        const QList<quint32> older = uidsOf(runTask(session->olderMessages(QStringLiteral("INBOX"), before, 100)));
        if (older.isEmpty())
            break;
        ASSERT_LE(older.size(), 100);
        walked = older + walked;
        before = older.first();
        if (page == 0)
            searchesAfterFirstPage = count("UID SEARCH");
    }
    EXPECT_EQ(walked, present);
    EXPECT_EQ(count("UID SEARCH"), searchesAfterFirstPage);
}

// While a walk takes its pages from what it listed ahead, the stretch below
// is asked already; when the connection drops in the middle of that answer,
// the walk goes on over a new one and lists every message once, in order.
TEST_F(ScriptedListing, AStretchListedAheadWhoseConnectionDropsLosesAndDoublesNothing)
{
    auto session = open();
    QList<quint32> present;
    for (quint32 uid = 1; uid <= 3000; ++uid)
        present.append(uid);
    script.handlers["UID SEARCH"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        if (args.startsWith("RETURN")) {
            s.send(tag + " BAD Error in IMAP command: Unknown argument\r\n");
            return;
        }
        QByteArray out = "* SEARCH";
        for (quint32 uid : idsIn(args.mid(args.indexOf("UID ") + 4)))
            out += ' ' + QByteArray::number(uid);
        s.send(out + "\r\n" + ok(tag));
    };
    int fetches = 0;
    script.handlers["UID FETCH"] = [&fetches](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        const QList<quint32> asked = idsIn(args);
        QByteArray out;
        // The third listing is the stretch below the second one's: half of
        // it comes, then the connection is gone.
        const bool drops = ++fetches == 3;
        for (qsizetype i = 0; i < asked.size(); ++i) {
            if (drops && i == asked.size() / 2)
                break;
            out += envelopeAnswer(asked[i]);
        }
        s.send(drops ? out : out + ok(tag));
        if (drops)
            s.close();
    };
    QList<quint32> walked;
    quint32 before = 3001;
    for (int page = 0; page < 1000; ++page) {
        const QList<quint32> older = uidsOf(runTask(session->olderMessages(QStringLiteral("INBOX"), before, 100)));
        if (older.isEmpty())
            break;
        walked = older + walked;
        before = older.first();
        // The second page listed a stretch ahead; the one below it is asked
        // before the walk's next page.
        if (page == 1) {
            ASSERT_TRUE(waitUntil([&] { return fetches == 3; }));
        }
    }
    EXPECT_EQ(walked, present);
    EXPECT_GT(fetches, 3);
}

TEST_F(ScriptedListing, ARefusedExtendedSearchTurnsToPlainSearchForGood)
{
    script.capabilities += " ESEARCH";
    auto session = open();
    script.handlers["UID SEARCH"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        if (args.startsWith("RETURN"))
            s.send(tag + " BAD Error in IMAP command: Unknown argument\r\n");
        else
            s.send("* SEARCH 1 2\r\n" + ok(tag));
    };
    script.handlers["UID FETCH"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        QByteArray out;
        for (quint32 uid : idsIn(args))
            out += envelopeAnswer(uid);
        s.send(out + ok(tag));
    };
    LogCapture log(LogCapture::Lines::mailWithDebug);
    EXPECT_EQ(uidsOf(runTask(session->olderMessages(QStringLiteral("INBOX"), 3, 10))), (QList<quint32>{1, 2}));
    EXPECT_TRUE(session->inspect().searchesPlainly);
    EXPECT_EQ(log.count(QStringLiteral("the extended search was turned down twice")), 1);
    EXPECT_EQ(count("UID SEARCH RETURN"), 2);
    runTask(session->olderMessages(QStringLiteral("INBOX"), 3, 10));
    EXPECT_EQ(count("UID SEARCH RETURN"), 2);
}

TEST_F(ScriptedListing, WatchRingsChangesAndCoalescesFlagChanges)
{
    auto session = open();
    script.handlers["IDLE"] = [](ScriptSession &s, const QByteArray &, const QByteArray &) {
        s.send("+ idling\r\n");
        s.sendLater(50, "* 4 EXISTS\r\n* 2 EXPUNGE\r\n* 1 FETCH (FLAGS (\\Seen))\r\n* 2 FETCH (UID 9 FLAGS ())\r\n"
                        "* 3 FETCH (UID 3 MODSEQ (12))\r\n");
    };
    FolderWatch watch = runTask(session->watch(QStringLiteral("INBOX")));
    ASSERT_TRUE(watch.flagChanges);
    EXPECT_TRUE(runTask(watch.changes.next()));
    EXPECT_TRUE(runTask(watch.changes.next()));
    EXPECT_TRUE(waitUntil([&] { return watch.flagChanges->buffered() == 1; }));
    runTask(watch.stop());
    EXPECT_TRUE(waitUntil([&] { return watch.changes.isFinished() && watch.flagChanges->isFinished(); }));
    // The server's answer to DONE came after all it said while idling.
    EXPECT_EQ(watch.flagChanges->buffered(), 1u);
    EXPECT_EQ(watch.changes.buffered(), 0u);
}

// A server that tells an idling connection nothing after a flood of
// expunges (Courier): a renewal leaves IDLE, asks NOOP, which tells, and
// idles again.
TEST_F(ScriptedListing, ARenewedWatchLeavesIdleAsksWhatChangedAndIdlesAgain)
{
    auto session = open();
    int idles = 0;
    script.handlers["IDLE"] = [&idles](ScriptSession &s, const QByteArray &, const QByteArray &) {
        ++idles;
        s.send("+ idling\r\n");
    };
    script.handlers["NOOP"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &) {
        s.send("* 1 EXPUNGE\r\n* 1 EXPUNGE\r\n" + ok(tag));
    };
    FolderWatch watch = runTask(session->watch(QStringLiteral("INBOX")));
    ASSERT_TRUE(watch.renew);
    ASSERT_TRUE(waitUntil([&] { return idles == 1; }));
    EXPECT_EQ(watch.changes.buffered(), 0u);
    watch.renew();
    EXPECT_TRUE(runTask(watch.changes.next()));
    EXPECT_TRUE(waitUntil([&] { return idles == 2; }));
    EXPECT_EQ(count("DONE"), 0) << "DONE is no command: the server reads it as IDLE's end";
    runTask(watch.stop());
}

// Some servers (Courier) tell a watch nothing more after a flood of changes:
// news of its folder that another connection hears while the watch says
// nothing renews it, once in a while at most; news the watch tells too
// leaves it be.
TEST_F(ScriptedListing, NewsOfTheWatchedFolderHeardElsewhereRenewsAWatchThatSaidNothing)
{
    auto limits = fastLimits();
    limits.watchHeardGrace = 100ms;
    auto session = open(parts(), limits);
    int idles = 0;
    ScriptSession *watching = nullptr;
    script.handlers["IDLE"] = [&](ScriptSession &s, const QByteArray &, const QByteArray &) {
        ++idles;
        watching = &s;
        s.send("+ idling\r\n");
    };
    // Every listing hears of a new message on its way.
    script.handlers["UID FETCH"] = [](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        QByteArray out = "* 7 EXISTS\r\n";
        for (quint32 uid : idsIn(args))
            out += envelopeAnswer(uid);
        s.send(out + ok(tag));
    };
    FolderWatch watch = runTask(session->watch(QStringLiteral("INBOX")));
    ASSERT_TRUE(waitUntil([&] { return idles == 1; }));

    watching->send("* 7 EXISTS\r\n");
    EXPECT_TRUE(runTask(watch.changes.next()));
    EXPECT_EQ(runTask(session->messages({1}, QStringLiteral("INBOX"))).size(), 1);
    EXPECT_TRUE(waitPastTimers(4 * limits.watchHeardGrace));
    EXPECT_EQ(idles, 1) << "renewed though it told of the change";
    const int noops = count("NOOP");

    EXPECT_EQ(runTask(session->messages({2}, QStringLiteral("INBOX"))).size(), 1);
    EXPECT_TRUE(waitUntil([&] { return idles == 2; }));
    EXPECT_GT(count("NOOP"), noops) << "the renewal asks what changed";

    EXPECT_EQ(runTask(session->messages({3}, QStringLiteral("INBOX"))).size(), 1);
    EXPECT_TRUE(waitPastTimers(4 * limits.watchHeardGrace));
    EXPECT_EQ(idles, 2) << "renewed again at once";
    runTask(watch.stop());
}

// The watch tells the store when it lost its server and when it is back,
// with a ring for what came meanwhile.
TEST_F(ScriptedListing, AWatchTellsWhenItLostItsServerAndWhenItIsBack)
{
    auto session = open();
    int idles = 0;
    script.handlers["IDLE"] = [&idles](ScriptSession &s, const QByteArray &, const QByteArray &) {
        s.send("+ idling\r\n");
        if (++idles == 1)
            s.sendLater(20, "* BYE restarting\r\n");
    };
    FolderWatch watch = runTask(session->watch(QStringLiteral("INBOX")));
    ASSERT_TRUE(watch.reach);
    EXPECT_EQ(runTask(watch.reach->next()), std::optional<bool>(false));
    EXPECT_EQ(runTask(watch.reach->next()), std::optional<bool>(true));
    EXPECT_EQ(idles, 2);
    EXPECT_TRUE(runTask(watch.changes.next()));
    runTask(watch.stop());
    EXPECT_TRUE(waitUntil([&] { return watch.reach->isFinished(); }));
}

TEST_F(ScriptedListing, ABusyFolderKeepsOnlyAFewRingsWaiting)
{
    auto session = open();
    script.handlers["IDLE"] = [](ScriptSession &s, const QByteArray &, const QByteArray &) {
        s.send("+ idling\r\n");
        QByteArray burst;
        for (int n = 1; n <= 500; ++n)
            burst += "* " + QByteArray::number(n) + " EXISTS\r\n";
        // Last, so that its ring says every EXISTS before it was read.
        s.sendLater(50, burst + "* 1 FETCH (FLAGS (\\Seen))\r\n");
    };
    FolderWatch watch = runTask(session->watch(QStringLiteral("INBOX")));
    ASSERT_TRUE(waitUntil([&] { return watch.flagChanges->buffered() == 1; }));
    EXPECT_GE(watch.changes.buffered(), 1u);
    EXPECT_LE(watch.changes.buffered(), 16u);
    // Read, a ring makes room for the next one.
    EXPECT_TRUE(runTask(watch.changes.next()));
    runTask(watch.stop());
}

} // namespace

namespace {

using ScriptedBodies = ScriptedSessionTest;

const QByteArray wholeMessage = "From: a@example.org\r\nSubject: s\r\nMessage-ID: <w@x>\r\n"
                                "Content-Type: text/plain; charset=utf-8\r\n\r\nRead from the whole message.\r\n";

QByteArray rawAnswer(quint32 uid)
{
    return "* " + QByteArray::number(uid) + " FETCH (UID " + QByteArray::number(uid) + " BODY[] {"
           + QByteArray::number(wholeMessage.size()) + "}\r\n" + wholeMessage + ")\r\n";
}

TEST_F(ScriptedBodies, AStructureThatCannotBeReadOrComesBackEmptyFallsBackToTheWholeMessage)
{
    auto session = open();
    bool garbled = true;
    int partFetches = 0;
    script.handlers["UID FETCH"] = [&](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        if (args.contains("BODY.PEEK[]")) {
            s.send(rawAnswer(7) + ok(tag));
        } else if (args.contains("BODYSTRUCTURE")) {
            if (garbled)
                s.send("* 1 FETCH (UID 7 BODYSTRUCTURE (\"text\" \"plain\" (\"a\") NIL NIL \"7bit\" x))\r\n" + ok(tag));
            else
                s.send("* 1 FETCH (UID 7 ENVELOPE (NIL \"s\" NIL NIL NIL NIL NIL NIL NIL NIL) BODYSTRUCTURE "
                       "(\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 30 1))\r\n" + ok(tag));
        } else if (args.contains("BODY.PEEK[1]")) {
            ++partFetches; // listed, but it comes back empty
            s.send("* 1 FETCH (UID 7 BODY[1] {0}\r\n)\r\n" + ok(tag));
        } else {
            s.send(ok(tag));
        }
    };
    LogCapture log(LogCapture::Lines::mailWithDebug);
    RemoteBody body = runTask(session->body(7, QStringLiteral("INBOX")));
    EXPECT_EQ(body.text.value_or(QString()).trimmed(), QStringLiteral("Read from the whole message."));
    EXPECT_EQ(log.count(QStringLiteral("a structure the library could not read")), 1);

    garbled = false;
    body = runTask(session->body(7, QStringLiteral("INBOX")));
    EXPECT_EQ(body.text.value_or(QString()).trimmed(), QStringLiteral("Read from the whole message."));
    // Asked once more after a new SELECT, never a third time; then the whole message.
    EXPECT_EQ(partFetches, 2);
    EXPECT_EQ(log.count(QStringLiteral("listed 1 body parts but they came back empty; asking again")), 1);
    EXPECT_EQ(log.count(QStringLiteral("nothing came by its structure; read from the whole message")), 1);
}

TEST_F(ScriptedBodies, APartAnnouncedFarLargerThanItsMessageIsRefusedAtOnceAndTheWholeMessageReadInstead)
{
    // Time limits too long for the test: only the announced size can end the wait.
    auto limits = fastLimits();
    limits.infoFetch = 60s;
    auto session = open(parts(60s), limits);
    int lies = 0;
    script.handlers["UID FETCH"] = [&](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        if (args.contains("BODY.PEEK[]")) {
            s.send(rawAnswer(7) + ok(tag));
        } else if (args.contains("BODYSTRUCTURE")) {
            // The size only when asked, as a server gives it.
            const QByteArray size = args.contains("RFC822.SIZE") ? " RFC822.SIZE 90" : "";
            s.send("* 1 FETCH (UID 7" + size + " ENVELOPE (NIL \"s\" NIL NIL NIL NIL NIL NIL NIL NIL) BODYSTRUCTURE "
                   "(\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 30 1))\r\n" + ok(tag));
        } else if (args.contains("BODY.PEEK[1]")) {
            // Announced as 3 MB; 30 bytes and the end of the answer follow.
            ++lies;
            s.send("* 1 FETCH (UID 7 BODY[1] {3000000}\r\n" + QByteArray(30, 'x') + ")\r\n" + ok(tag));
        } else {
            s.send(ok(tag));
        }
    };
    LogCapture log(LogCapture::Lines::mailWithDebug);
    const RemoteBody body = runTask(session->body(7, QStringLiteral("INBOX")), 20s);
    EXPECT_EQ(lies, 1);
    EXPECT_EQ(body.text.value_or(QString()).trimmed(), QStringLiteral("Read from the whole message."));
    EXPECT_EQ(log.count(QStringLiteral("a structure the library could not read")), 1);
}

TEST_F(ScriptedBodies, AnAttachmentThatKeepsComingPastItsSizeIsStopped)
{
    auto session = open();
    int pieces = 0;
    script.handlers["UID FETCH"] = [&pieces](ScriptSession &s, const QByteArray &tag, const QByteArray &args) {
        // Always a full piece, for as long as it is asked (a test's patience ends at 20).
        const qsizetype at = args.indexOf("]<");
        const QByteArray offset = args.mid(at + 2, args.indexOf('.', at) - at - 2);
        const QByteArray data(++pieces <= 20 ? 1048576 : 0, 'a');
        s.send("* 1 FETCH (UID 7 BODY[2]<" + offset + "> {" + QByteArray::number(data.size()) + "}\r\n" + data
               + ")\r\n" + ok(tag));
    };
    MailAttachment part;
    part.section = QStringLiteral("2");
    part.mimeType = QStringLiteral("application/octet-stream");
    part.size = 2 * 1048576 + 10;
    auto download = std::make_shared<AttachmentDownload>(part.size);
    LogCapture log(LogCapture::Lines::mailWithDebug);
    EXPECT_THROW(runTask(session->attachment(part, 7, QStringLiteral("INBOX"), download), 60s),
                 imap::ImapResponseTooLargeError);
    EXPECT_EQ(pieces, 3);
    // What came is kept.
    EXPECT_EQ(download->received(), 3 * 1048576);
    EXPECT_EQ(log.count(QStringLiteral("had more; stopped")), 1);
}

TEST_F(ScriptedBodies, ContractAnswersAndSettings)
{
    auto session = open();
    EXPECT_TRUE(session->isIMAP());
    EXPECT_TRUE(session->canAppendRaw());
    EXPECT_TRUE(session->searchesPerFolder());
    const auto usage = session->usage();
    session->resetNow();
    EXPECT_EQ(session->usage(), usage);
    EXPECT_FALSE(runTask(session->isThrottled()));
    // Empty requests ask nothing and count nothing.
    const int commands = int(script.received.size());
    EXPECT_TRUE(runTask(session->previews({}, QStringLiteral("INBOX"))).empty());
    EXPECT_TRUE(runTask(session->listHeaders({}, QStringLiteral("INBOX"))).empty());
    EXPECT_TRUE(runTask(session->prefetchBodies({}, QStringLiteral("INBOX"), 100)).empty());
    EXPECT_TRUE(runTask(session->gmailLabels({}, QStringLiteral("INBOX"))).empty());
    runTask(session->setKeywords({}, true, {1}, QStringLiteral("INBOX")));
    runTask(session->setKeywords({QStringLiteral("$k")}, true, {}, QStringLiteral("INBOX")));
    EXPECT_EQ(int(script.received.size()), commands);
    EXPECT_EQ(usageOf(*session, QStringLiteral("setKeywords(_:_:uids:in:)")), 0);

    // The maker the mail service is handed makes such sessions.
    SessionMakers makers;
    makers.imap = ImapMailSession::maker();
    EXPECT_TRUE(makers.imap(parts())->isIMAP());

    // Certificate checks may be off only for a server on this machine.
    auto p = parts();
    p.settings.verifyCertificates = false;
    EXPECT_FALSE(ImapMailSession::create(p)->serverSettings().verifyCertificates);
    p.settings.host = QStringLiteral("imap.example.org");
    EXPECT_TRUE(ImapMailSession::create(p)->serverSettings().verifyCertificates);
}

} // namespace
