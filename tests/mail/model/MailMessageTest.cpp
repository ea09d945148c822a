/*
 * Exercises MailMessage, its record MailMessageFields and the holders that keep the record's
 * texts, lists and sender small and shared. Copies share storage until one is written, so many
 * checks compare addresses or ask a holder whether it shares, besides comparing values. Equality
 * and hashing must give the same answer however a text is held, with canonically equivalent
 * spellings counting as equal. The threaded tests copy and drop one shared value at once to bring
 * out errors in its reference count. The rest covers the JSON form, including which input is
 * refused, and the preview text.
 */
#include "mail/model/MailMessage.h"
#include "platform/base/Json.h"

#include <QJsonArray>
#include <QSet>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

using namespace qb;

namespace {

// A record with few fields set; uid, html, the Message-IDs, traits and the other optionals stay
// absent, which the JSON tests count on. Each call gives the same identity, so two results compare
// equal although neither shares the other's record.
MailMessageFields sampleFields()
{
    MailMessageFields f(QStringLiteral("folder-1|42"), QStringLiteral("acc-1"));
    f.folderID = QStringLiteral("folder-1");
    f.from = MailAddress(QStringLiteral("Ann"), QStringLiteral("ann@x.org"));
    f.to = {MailAddress(QString(), QStringLiteral("bob@x.org"))};
    f.subject = QStringLiteral("Hello");
    // The long fraction makes a loss of precision show up when the date goes through JSON.
    f.date = Date(755000000.123456789);
    return f;
}

// Sets the optional fields as well, on top of sampleFields. The identity stays the same, so a
// message made from one can be assigned the other.
MailMessageFields fullFields()
{
    auto f = sampleFields();
    f.body = QStringLiteral("Body text");
    f.isUnread = true;
    f.isFlagged = true;
    // The largest 32-bit unsigned value, 2^32 - 1. It must come back from JSON unchanged, while
    // one more is refused in HandWrittenRecords.
    f.uid = 4294967295u;
    f.html = QStringLiteral("<p>Body text</p>");
    f.isBodyLoaded = true;
    f.snippet = QStringLiteral("Body");
    f.cc = {MailAddress(QStringLiteral("C"), QStringLiteral("c@x.org"))};
    f.bcc = {MailAddress(QString(), QStringLiteral("d@x.org"))};
    f.replyTo = {MailAddress(QString(), QStringLiteral("r@x.org"))};
    f.messageID = QStringLiteral("<m1@x.org>");
    f.inReplyTo = QStringLiteral("<m0@x.org>");
    f.hasAttachments = true;
    f.attachments = {MailAttachment{QStringLiteral("2"), QStringLiteral("a.pdf"), QStringLiteral("application/pdf"),
                                    QStringLiteral("base64"), 1234}};
    f.unsubscribe = MailUnsubscribe::parse(QStringLiteral("<https://x.org/u>"), QStringLiteral("List-Unsubscribe=One-Click"));
    // Set but false, which is not the same as absent: the key must appear in the JSON.
    f.listHeadersRead = false;
    f.gmailLabels = QStringList{QStringLiteral("Label_1"), QStringLiteral("IMPORTANT")};
    MailTraits traits;
    traits.isList = true;
    traits.provider = MailCategory::promotions;
    f.traits = traits;
    return f;
}

TEST(MailMessageCopyOnWrite, WritesStayWithTheirCopy)
{
    MailMessage original(sampleFields());
    MailMessage copy = original;
    EXPECT_TRUE(copy.sharesStorageWith(original));
    // The record is shared at this point, so update() has to give the copy a record of its own
    // before calling the function.
    copy.update([](MailMessageFields &f) { f.isUnread = true; });
    EXPECT_FALSE(copy.sharesStorageWith(original));
    EXPECT_FALSE(original->isUnread);
    EXPECT_TRUE(copy->isUnread);

    // A message nobody else holds keeps its storage when written.
    const void *before = &copy.fields();
    copy.update([](MailMessageFields &f) {
        f.subject = QStringLiteral("Changed");
        f.isFlagged = true;
    });
    // The address is unchanged, so the write went into the existing record. A copy made here would
    // be wasted work for each change to an unshared message.
    EXPECT_EQ(&copy.fields(), before);
    EXPECT_EQ(original->subject, QStringLiteral("Hello"));
}

TEST(MailMessageCopyOnWrite, MessagesOfOneAccountShareItsID)
{
    // Made on another thread and from another text, one account's id is one.
    const MailMessageFields a(QStringLiteral("f|1"), QStringLiteral("acc-x"));
    // An optional lets the other thread construct the record in place; a MailMessageFields cannot
    // be assigned to afterwards.
    std::optional<MailMessageFields> b;
    // The text is put together at run time, so it has a buffer of its own. Equal addresses below
    // then come from the shared account id, not from one string literal. The join makes the result
    // readable here.
    std::thread([&] { b.emplace(QStringLiteral("f|2"), QStringLiteral("acc-") + QLatin1Char('x')); }).join();
    const MailMessageFields c(QStringLiteral("f|3"), QStringLiteral("acc-y"));
    EXPECT_EQ(b->accountID().constData(), a.accountID().constData());
    EXPECT_EQ(a.accountID(), QStringLiteral("acc-x"));
    EXPECT_EQ(c.accountID(), QStringLiteral("acc-y"));
    EXPECT_EQ(MailMessage(*b).accountID(), QStringLiteral("acc-x"));
}

TEST(MailMessageStorage, KeptTextsReadAsTheirText)
{
    // Null, empty, plain ASCII, and a text mixing a composed letter with a decomposed one, which
    // must not be normalised on the way.
    const QString cases[] = {QString(), QStringLiteral(""), QStringLiteral("INBOX"), QStringLiteral("Caf\u00e9/Ba\u0301r")};
    for (const QString &text : cases) {
        KeptText kept(text);
        EXPECT_EQ(kept.text(), text);
        // Null and empty compare equal, so the equality check above would miss a null text turned
        // into an empty one.
        EXPECT_EQ(kept.text().isNull(), text.isNull()) << text.isNull();
        EXPECT_TRUE(kept == text);
        EXPECT_TRUE(text == kept);
        // The same hash as the QString under the same seed, as the two compare equal.
        EXPECT_EQ(qHash(kept, 7), qHash(text, 7));
        // Equal texts are one kept text, whichever thread made them.
        std::optional<KeptText> other;
        // The text is copied character by character into a new buffer. Null takes its own branch,
        // because a QString made from a pointer and length 0 is empty, not null.
        std::thread([&] { other.emplace(text.isNull() ? QString() : QString(text.constData(), text.size())); }).join();
        EXPECT_TRUE(*other == kept);
        // For empty texts nothing is asked about the address; only texts with characters must be
        // one shared buffer.
        if (!text.isEmpty()) {
            EXPECT_EQ(other->text().constData(), kept.text().constData());
        }
    }

    // Texts met for the first time on several threads at once, more than
    // fit in one block of kept texts: each reads back as it was made, and
    // the threads that met one text hold one kept text.
    constexpr int perThread = 1500;
    // One vector for each thread, all made beforehand, so that no thread touches another's and the
    // outer vector never grows while they run.
    std::vector<std::vector<KeptText>> made(4);
    std::vector<std::thread> makers;
    for (int t = 0; t < 4; ++t)
        makers.emplace_back([&, t] {
            // Thread t makes the numbers from t * 500 up, 1500 of them: 0 to 1499, 500 to 1999,
            // 1000 to 2499 and 1500 to 2999. Neighbours thus meet on 1000 texts, and there are
            // 3000 different ones in all.
            for (int i = 0; i < perThread; ++i)
                made[std::size_t(t)].emplace_back(QStringLiteral("Folder \u00e9 %1").arg((i + t * 500) % 3000));
        });
    for (auto &t : makers)
        t.join();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < perThread; ++i) {
            // Checked after the joins, when no thread writes any more.
            const KeptText &k = made[std::size_t(t)][std::size_t(i)];
            ASSERT_EQ(k.text(), QStringLiteral("Folder \u00e9 %1").arg((i + t * 500) % 3000)) << t << " " << i;
            // Thread t's text at i is its neighbour's at i + 500: thread 1 starts with number 500,
            // which thread 0 made at index 500. The bound keeps that index within the neighbour's
            // 1500 entries.
            if (t > 0 && i + 500 < perThread) {
                ASSERT_EQ(k.text().constData(), made[std::size_t(t - 1)][std::size_t(i + 500)].text().constData());
            }
        }

    // A holder is a value: writing one leaves its copies as they were.
    auto f = sampleFields();
    MailMessage m(f);
    const MailMessage copy = m;
    // Assigning the folder inside update() changes this message's holder alone; the kept text that
    // the copy refers to is not altered.
    m.update([](MailMessageFields &g) { g.folderID = QStringLiteral("Archive"); });
    EXPECT_EQ(m->folderID, QStringLiteral("Archive"));
    EXPECT_EQ(copy->folderID, QStringLiteral("folder-1"));
    EXPECT_FALSE(m == copy);
    EXPECT_TRUE(KeptText(QStringLiteral("x")) == KeptText(QStringLiteral("x")));
    EXPECT_FALSE(KeptText(QStringLiteral("x")) == KeptText(QStringLiteral("y")));
    EXPECT_TRUE(KeptText(QString()).isNull());
    EXPECT_FALSE(KeptText(QStringLiteral("")).isNull());
    // Equal by text, although the two lines above show that the holders can still be told apart.
    EXPECT_TRUE(KeptText(QString()) == KeptText(QStringLiteral("")));

    // Canonically equal folder names make equal records, as other texts do.
    auto composed = sampleFields();
    composed.folderID = QStringLiteral("Caf\u00e9");
    auto decomposed = sampleFields();
    decomposed.folderID = QStringLiteral("Cafe\u0301");
    // Equality of records is looser than that of QStrings, which would find these two spellings
    // different. The hashes must then agree as well, or a hash set would hold both.
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(qHash(composed), qHash(decomposed));

    // Cc is held out of line, and reads and writes as a list.
    auto g = fullFields();
    EXPECT_EQ(g.cc.size(), 1);
    EXPECT_EQ(g.cc.first().email, QStringLiteral("c@x.org"));
    // The holder converts to a reference to its list, so code that takes a QList keeps working.
    const QList<MailAddress> &list = g.cc;
    EXPECT_EQ(list, g.cc.list());
    g.cc.clear();
    EXPECT_TRUE(g.cc.isEmpty());
    // A fresh record still has its Cc entry, so the cleared list alone makes the two differ.
    EXPECT_FALSE(g == fullFields());
}

TEST(MailMessageStorage, CompactTextsReadAsTheQStringTheyStandFor)
{
    // Ends in U+00FF, the last Latin-1 character. The last case adds U+0101 to it, so a single
    // character at the very end decides how the whole text is held.
    const QString longLatin1 = QString(300, QLatin1Char('a')) + QStringLiteral("\u00ff");
    const QString cases[] = {QString(),
                             QStringLiteral(""),
                             QStringLiteral("Re: lunch on Friday?"),
                             QStringLiteral("Caf\u00e9 cr\u00e8me \u00a3 5"),
                             QStringLiteral("Cafe\u0301 \u20ac \u65e5\u672c \U0001F600"),
                             QStringLiteral("\u0100"),
                             longLatin1,
                             longLatin1 + QStringLiteral("\u0101")};
    for (const QString &text : cases) {
        // Names the text in a failure message, cut to 40 characters for the long cases.
        SCOPED_TRACE(text.left(40).toStdString());
        const CompactText held(text);
        EXPECT_EQ(held.text(), text);
        EXPECT_EQ(held.text().isNull(), text.isNull());
        EXPECT_EQ(held.isNull(), text.isNull());
        EXPECT_EQ(held.isEmpty(), text.isEmpty());
        EXPECT_EQ(held.size(), text.size());
        EXPECT_EQ(QString(held), text);
        EXPECT_TRUE(held == text);
        EXPECT_TRUE(text == held);
        EXPECT_TRUE(held == QStringView(text));
        EXPECT_TRUE(held == CompactText(QStringView(text)));
        // Held in another width than the QString, the text must still hash as the QString does,
        // with a seed and without.
        EXPECT_EQ(qHash(held, 7), qHash(text, 7));
        EXPECT_EQ(qHash(held), qHash(text));
        EXPECT_EQ(held.compare(text), 0);
        // Latin-1 text is held a byte a character, other text as it was.
        bool latin1 = true;
        // Works out on its own what isLatin1 should say: true while each character is below 0x100.
        for (QChar c : text)
            latin1 = latin1 && c.unicode() < 0x100;
        // The loop leaves latin1 true for a null text, having no characters to look at, but a null
        // holder reports false; hence the extra condition.
        EXPECT_EQ(held.isLatin1(), !text.isNull() && latin1);
        for (qsizetype i = 0; i < text.size(); ++i)
            ASSERT_EQ(held.at(i), text.at(i)) << i;
        // A QString's Latin-1 form makes the same holder.
        if (latin1 && !text.isNull()) {
            // Null is left out here, as its Latin-1 form is only asked to match for texts that
            // exist.
            EXPECT_TRUE(CompactText(QLatin1StringView(text.toLatin1())) == held);
        }
    }

    // Unequal texts, also of one length and across the two widths.
    const CompactText a(QStringLiteral("abc")), b(QStringLiteral("abd")), wide(QStringLiteral("ab\u0101"));
    EXPECT_FALSE(a == b);
    // Same length, different width: the comparison has to look at characters, not at the bytes
    // held.
    EXPECT_FALSE(a == wide);
    EXPECT_FALSE(wide == QStringLiteral("abc"));
    // Against a QString: a Latin-1 holder and a wide one, each unequal at the
    // last character, by a character past Latin-1, and by length.
    EXPECT_FALSE(a == QStringLiteral("abd"));
    EXPECT_FALSE(a == QStringLiteral("ab\u0101"));
    EXPECT_FALSE(a == QStringLiteral("ab"));
    EXPECT_FALSE(wide == QStringLiteral("ab\u0102"));
    EXPECT_TRUE(wide == QStringLiteral("ab\u0101"));
    // Null against empty is equal in either direction, as it is between two QStrings.
    EXPECT_TRUE(CompactText() == QStringLiteral(""));
    EXPECT_TRUE(CompactText(QStringLiteral("")) == QString());
    EXPECT_TRUE(a < b);
    // Ordered by character value across the two widths: "d" is 0x64 and comes before U+0101.
    EXPECT_TRUE(b < wide);
    EXPECT_EQ(a.compare(QStringLiteral("ABC"), Qt::CaseInsensitive), 0);
    // Folding has to work beyond ASCII too: U+00E9 and U+00C9 are the two cases of one letter.
    EXPECT_EQ(CompactText(QStringLiteral("\u00e9t\u00e9")).compare(CompactText(QStringLiteral("\u00c9T\u00c9")), Qt::CaseInsensitive), 0);
    // Null and empty are equal, as QStrings are, but stay apart.
    EXPECT_TRUE(CompactText() == CompactText(QStringLiteral("")));
    EXPECT_TRUE(CompactText(QString()).isNull());
    EXPECT_FALSE(CompactText(QStringLiteral("")).isNull());
    // A null holder adds nothing to a concatenation.
    EXPECT_EQ(CompactText() + QStringLiteral("x") + CompactText(QStringLiteral("\u00e9")), QStringLiteral("x\u00e9"));

    // In a hash keyed by QString, a holder finds the QString's entry.
    QSet<QString> keys{QStringLiteral("Caf\u00e9"), QStringLiteral("\u65e5")};
    EXPECT_TRUE(keys.contains(CompactText(QStringLiteral("Caf\u00e9"))));
    QSet<CompactText> held{CompactText(QStringLiteral("Caf\u00e9")), CompactText(QStringLiteral("Caf\u00e9"))};
    // Two holders made separately from one text count as one entry, since they are equal and hash
    // alike.
    EXPECT_EQ(held.size(), 1);
}

TEST(MailMessageStorage, CompactTextsAreValuesSharedAcrossThreads)
{
    // Copies share the text; writing one puts a new text in its place alone.
    CompactText original(QStringLiteral("Quarterly report \u00e9"));
    // Copying takes another reference to the text; no characters are copied.
    CompactText copy = original;
    EXPECT_TRUE(copy.sharesTextWith(original));
    // Assignment gives this holder a new text. The old one is still in use by original and must
    // stay as it is.
    copy = QStringLiteral("Changed");
    EXPECT_FALSE(copy.sharesTextWith(original));
    EXPECT_EQ(original, QStringLiteral("Quarterly report \u00e9"));
    EXPECT_EQ(copy, QStringLiteral("Changed"));
    CompactText moved = std::move(copy);
    // The moved-from holder is expected to be null, so the text has changed hands rather than
    // gained a second holder.
    EXPECT_TRUE(copy.isNull());
    EXPECT_EQ(moved, QStringLiteral("Changed"));
    moved.clear();
    EXPECT_TRUE(moved.isNull());

    // Many threads copy and drop one text at once: it outlives them all and
    // is freed once (the address sanitiser and the count tell).
    const CompactText shared(QStringLiteral("One subject read everywhere"));
    // A wide text beside the Latin-1 one, so that both ways of holding are copied and dropped
    // under load.
    const CompactText sharedWide(QStringLiteral("\u65e5\u672c\u8a9e"));
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            std::vector<CompactText> copies;
            for (int i = 0; i < 20000; ++i) {
                copies.push_back(i % 2 ? shared : sharedWide);
                // Past 64 copies the oldest 32 are dropped, so the threads keep releasing
                // references while others take them, instead of all at the end.
                if (copies.size() > 64)
                    copies.erase(copies.begin(), copies.begin() + 32);
            }
            // Each copy kept must still read as one of the two texts; a text freed too early could
            // show up here.
            for (const CompactText &c : copies)
                if (!(c == shared || c == sharedWide))
                    ++wrong;
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(shared.text(), QStringLiteral("One subject read everywhere"));
    EXPECT_EQ(sharedWide.text(), QStringLiteral("\u65e5\u672c\u8a9e"));

    // A message's subject is held so, and its record compares and hashes by it.
    auto f = sampleFields();
    f.subject = QStringLiteral("Caf\u00e9");
    auto g = sampleFields();
    g.subject = QStringLiteral("Cafe\u0301");
    EXPECT_TRUE(f.subject.isLatin1());
    // The combining accent U+0301 lies past Latin-1, so this subject is held wide while the other
    // is not. The records are equal and hash alike all the same.
    EXPECT_FALSE(g.subject.isLatin1());
    EXPECT_EQ(f, g);
    EXPECT_EQ(qHash(f), qHash(g));
    EXPECT_EQ(MailMessageFields::fromJson(f.toJson()), f);
    // Checked by itself, because equality of records would also accept the decomposed spelling.
    EXPECT_EQ(MailMessageFields::fromJson(f.toJson()).subject, QStringLiteral("Caf\u00e9"));
}

TEST(MailMessageStorage, RecipientListsAreSharedValues)
{
    const MailAddress ann(QStringLiteral("Ann"), QStringLiteral("ann@x.org")), bob(QString(), QStringLiteral("bob@x.org"));
    // The two different addresses make changes at the first and at the last place visible.
    OutOfLineList<MailAddress> original = QList<MailAddress>{ann, bob};
    OutOfLineList<MailAddress> copy = original;
    EXPECT_TRUE(copy.sharesListWith(original));
    // Every kind of write through a copy leaves the other as it was.
    const std::vector<std::function<void(OutOfLineList<MailAddress> &)>> writes = {
        [&](auto &l) { l.append(ann); },
        [&](auto &l) { l.edit()[0] = bob; },
        [&](auto &l) { l.edit().first() = bob; },
        [&](auto &l) { l.edit().last() = ann; },
        [&](auto &l) { *l.edit().begin() = bob; },
        [&](auto &l) { l.removeAt(1); },
        [&](auto &l) { l.removeIf([&](const MailAddress &a) { return a == bob; }); },
        [&](auto &l) { l = QList<MailAddress>{bob}; },
        [&](auto &l) { l += bob; },
        [&](auto &l) { l.clear(); },
    };
    // Each write starts from a fresh copy that shares with original. Afterwards it must have a
    // list of its own, original must be unchanged, and the new value must differ, which shows that
    // the write took place.
    for (std::size_t i = 0; i < writes.size(); ++i) {
        SCOPED_TRACE(i);
        OutOfLineList<MailAddress> written = original;
        writes[i](written);
        EXPECT_FALSE(written.sharesListWith(original));
        EXPECT_EQ(original.list(), (QList<MailAddress>{ann, bob}));
        EXPECT_NE(written.list(), original.list());
    }
    // Reading through a holder that could write copies nothing.
    OutOfLineList<MailAddress> reader = original;
    qsizetype seen = 0;
    // The holder is not const, yet iterating and indexing it must not detach it the way a
    // non-const QList would. Writing goes through edit() or a changing method instead.
    for (const MailAddress &a : reader)
        seen += a.email.size();
    seen += reader[0].email.size() + reader.first().email.size() + reader.last().email.size();
    EXPECT_GT(seen, 0);
    EXPECT_TRUE(reader.sharesListWith(original));
    // Nor when its array is shared with a plain list: a read that copied it
    // would write the node while another thread reads it.
    const QList<MailAddress> plain{ann, bob};
    // The holder takes over the plain list's shared array. Equal addresses below show that
    // first(), last() and front() read that array without copying it.
    const OutOfLineList<MailAddress> fromPlain = plain;
    EXPECT_EQ(&fromPlain.first(), plain.constData());
    EXPECT_EQ(&fromPlain.last(), plain.constData() + 1);
    EXPECT_EQ(&fromPlain.front(), plain.constData());
    // A holder nobody shares writes in place.
    OutOfLineList<MailAddress> alone = QList<MailAddress>{ann};
    // The address before the write; finding it again afterwards means that the unshared list was
    // changed in place.
    const MailAddress *at = &alone.at(0);
    alone.edit()[0] = bob;
    EXPECT_EQ(&alone.at(0), at);
    // Emptied, it holds nothing, and reads as the empty list.
    alone.removeAt(0);
    EXPECT_TRUE(alone.isEmpty());
    EXPECT_EQ(alone.size(), 0);
    // Two empty holders have no list between them to share, so the answer is false even though
    // they compare equal.
    EXPECT_FALSE(alone.sharesListWith(OutOfLineList<MailAddress>()));
    EXPECT_EQ(alone.list(), QList<MailAddress>());
    OutOfLineList<MailAddress> none = QList<MailAddress>{};
    EXPECT_TRUE(none.isEmpty());
    // Empty by removal and empty from the start must be the same value.
    EXPECT_EQ(none, alone);

    // A message's recipients are held so: copies of its fields share them,
    // and the record reads, compares, hashes and round-trips as before.
    MailMessageFields f = sampleFields();
    f.to = QList<MailAddress>{ann, bob};
    // Copying the record copies holders, so the recipients are shared until one side is changed.
    MailMessageFields g = f;
    EXPECT_TRUE(g.to.sharesListWith(f.to));
    EXPECT_EQ(g, f);
    // Appending through one record detaches its list first, which is why the other still has two
    // recipients.
    g.to.append(ann);
    EXPECT_EQ(f.to.size(), 2);
    EXPECT_FALSE(g == f);
    EXPECT_EQ(MailMessageFields::fromJson(f.toJson()), f);
    // The decoded record has lists of its own, so equal hashes show that hashing goes by content
    // and not by address.
    EXPECT_EQ(qHash(MailMessageFields::fromJson(f.toJson())), qHash(f));
    EXPECT_EQ(f.toJson().value(QStringLiteral("to")).toArray().size(), 2);
    // Adding two holders gives an ordinary list. Cc is empty here, so the sum is the To list.
    EXPECT_EQ(QList<MailAddress>(f.to + f.cc), (QList<MailAddress>{ann, bob}));

    // Many threads copy and drop one list at once: it outlives them all.
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            std::vector<OutOfLineList<MailAddress>> copies;
            // The number of copies and drops gives the threads many chances to meet in the
            // reference count.
            for (int i = 0; i < 20000; ++i) {
                copies.push_back(original);
                if (copies.size() > 64)
                    copies.erase(copies.begin(), copies.begin() + 32);
            }
            // The kept copies must still point to the original list, not merely equal it.
            for (const auto &c : copies)
                if (!c.sharesListWith(original) || c.size() != 2)
                    ++wrong;
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(original.list(), (QList<MailAddress>{ann, bob}));
}

// References to a list can be taken in advance and turned into copies later. Too few counted would
// free or overwrite a list still in use; too many would keep it from ever being written in place.
TEST(MailMessageStorage, CopiesTakenAheadAreCountedAsTheirHolders)
{
    const MailAddress ann(QStringLiteral("Ann"), QStringLiteral("ann@x.org")), bob(QString(), QStringLiteral("bob@x.org"));
    // References taken ahead, copies handed out of them, the rest given back.
    const struct {
        // How many references are taken in advance, and how many of them become copies. The pairs
        // cover using all of them, some and none.
        int ahead, handed;
    } cases[] = {{1, 1}, {3, 1}, {3, 3}, {64, 0}, {64, 63}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ahead << " ahead, " << c.handed << " handed");
        // Held by pointer, so that the holder can be destroyed in the middle of the test.
        auto holder = std::make_unique<OutOfLineList<MailAddress>>(QList<MailAddress>{ann});
        holder->takeAhead(c.ahead);
        std::vector<OutOfLineList<MailAddress>> copies;
        for (int i = 0; i < c.handed; ++i)
            copies.push_back(holder->copyTakenAhead());
        // Handed out and given back must add up to what was taken: of 64 with 63 handed, one goes
        // back; with none handed, all 64 do.
        holder->giveBack(c.ahead - c.handed);
        for (const auto &copy : copies)
            EXPECT_TRUE(copy.sharesListWith(*holder));
        // While others hold it, a write through one copies first: none
        // counted too few.
        if (!copies.empty()) {
            // The holder and perhaps other copies still refer to the list, so this write must
            // detach first. With too low a count it would change the list under them.
            copies.front().edit()[0] = bob;
            EXPECT_EQ(holder->list(), QList<MailAddress>{ann});
            for (std::size_t i = 1; i < copies.size(); ++i)
                EXPECT_EQ(copies[i].list(), QList<MailAddress>{ann});
            EXPECT_EQ(copies.front().list(), QList<MailAddress>{bob});
        }
        // Once the last holder is alone, it writes in place: none counted too many.
        OutOfLineList<MailAddress> last = copies.size() > 1 ? copies.back() : *holder;
        // Dropping the copies and then the holder leaves last alone with the list. It was taken
        // from the holder when there was at most one copy, because the front copy has been changed
        // above.
        copies.clear();
        holder.reset();
        const MailAddress *at = &last.at(0);
        last.edit()[0] = bob;
        // A reference left over in the count would make the write copy the list and so move the
        // element.
        EXPECT_EQ(&last.at(0), at);
    }
}

TEST(MailMessageStorage, SendersAreSharedValues)
{
    const MailAddress ann(QStringLiteral("Ann"), QStringLiteral("ann@x.org"));
    // Empty, nameless, and names and addresses past Latin-1: each reads back
    // as set, by every way of setting it, and through JSON.
    const MailAddress cases[] = {MailAddress(),
                                 MailAddress(QString(), QStringLiteral("bob@x.org")),
                                 MailAddress(QStringLiteral(""), QStringLiteral("")),
                                 ann,
                                 MailAddress(QStringLiteral("J\u00f6rg Kr\u00fcger"), QStringLiteral("j\u00f6rg@b\u00fccher.example")),
                                 MailAddress(QStringLiteral("\u4f1a\u8b70 \U0001F4E8"), QStringLiteral("\u4f1a@\u4f8b.jp"))};
    // Goes through assignment, edit() and JSON for each sender and expects one and the same record
    // from them.
    for (const MailAddress &a : cases) {
        SCOPED_TRACE(a.email.toStdString());
        MailMessageFields f = sampleFields();
        f.from = a;
        EXPECT_EQ(f.from.value(), a);
        // Checked on the record as set. After JSON only equality is asked for, which does not tell
        // a null name from an empty one.
        EXPECT_EQ(f.from->name.isNull(), a.name.isNull());
        EXPECT_EQ(f.from->email, a.email);
        const MailMessageFields back = MailMessageFields::fromJson(f.toJson());
        EXPECT_EQ(back.from->name, a.name);
        EXPECT_EQ(back.from->email, a.email);
        EXPECT_EQ(back, f);
        EXPECT_EQ(qHash(back), qHash(f));
        MailMessageFields byEdit = sampleFields();
        // edit() gives a reference to write through, and replacing the whole value that way must
        // equal a plain assignment.
        byEdit.from.edit() = a;
        EXPECT_EQ(byEdit, f);
        // A list of one gives its value, sharing it.
        const OutOfLineList<MailAddress> one = QList<MailAddress>{a};
        // sharing() takes the list's single element as the value without copying it; asList()
        // shows that it still refers to the same list.
        const SharedValue<MailAddress> shared = SharedValue<MailAddress>::sharing(one);
        EXPECT_EQ(shared.value(), a);
        EXPECT_TRUE(shared.asList().sharesListWith(one));
    }
    // Held by default, it reads as the empty address; a list of none gives it too.
    EXPECT_EQ(SharedValue<MailAddress>().value(), MailAddress());
    EXPECT_TRUE(SharedValue<MailAddress>()->email.isNull());
    // A list of none has no element to share, so the default address is given in its place.
    EXPECT_EQ(SharedValue<MailAddress>::sharing(OutOfLineList<MailAddress>()).value(), MailAddress());

    // Copies share; reading through a holder that could write copies nothing.
    MailMessageFields f = sampleFields();
    f.from = ann;
    MailMessageFields g = f;
    EXPECT_TRUE(g.from.sharesStorageWith(f.from));
    // Reads by arrow, by star and by conversion to a const reference. None of them may detach the
    // holder, although g is not const.
    qsizetype seen = g.from->email.size() + (*g.from).name.size() + static_cast<const MailAddress &>(g.from).email.size();
    EXPECT_GT(seen, 0);
    EXPECT_TRUE(g.from.sharesStorageWith(f.from));
    // A write through a shared copy leaves the other as it was.
    g.from.edit().name = QStringLiteral("Ann B.");
    EXPECT_FALSE(g.from.sharesStorageWith(f.from));
    EXPECT_EQ(f.from.value(), ann);
    EXPECT_EQ(g.from->name, QStringLiteral("Ann B."));
    EXPECT_FALSE(g == f);
    MailMessageFields h = f;
    // Assigning a whole new sender replaces what h refers to and leaves the sender it shared with
    // f as it was.
    h.from = MailAddress(QStringLiteral("Cy"), QStringLiteral("cy@x.org"));
    EXPECT_EQ(f.from.value(), ann);
    // A holder nobody shares writes in place.
    SharedValue<MailAddress> alone = ann;
    // Taken before the write, to show that an unshared value keeps its place in memory.
    const MailAddress *at = &alone.value();
    alone.edit().email = QStringLiteral("ann@y.org");
    EXPECT_EQ(&alone.value(), at);
    // Equal senders held apart are equal, and hash as one.
    MailMessageFields apart = sampleFields();
    apart.from = MailAddress(QStringLiteral("Ann"), QStringLiteral("ann@x.org"));
    // Makes sure that the equality and hash checks below compare contents, not one shared sender.
    EXPECT_FALSE(apart.from.sharesStorageWith(f.from));
    EXPECT_EQ(apart, f);
    EXPECT_EQ(qHash(apart), qHash(f));
    EXPECT_TRUE(apart.from == ann);
    EXPECT_TRUE(ann == apart.from);
}

TEST(MailMessageStorage, MessageIDsAndInReplyTosAreHeldCompactAndReadAsTheirOptionalText)
{
    // Absent, present but empty, and texts of every width: each reads back
    // as it was set, by every way of setting it, and through JSON.
    const std::optional<QString> cases[] = {std::nullopt,
                                            QStringLiteral(""),
                                            QStringLiteral("<a.1@example.com>"),
                                            QStringLiteral("<Ren\u00e9@x>"),
                                            QStringLiteral("<\u4f1a\u8b70@x \U0001F4E8>")};
    for (const std::optional<QString> &link : cases) {
        SCOPED_TRACE(link.value_or(QStringLiteral("(absent)")).toStdString());
        // Four holders brought to one state by different ways of setting it; the loop below then
        // holds them all to the same expectations.
        std::vector<OptionalCompactText> ways(4);
        ways[0] = link;
        if (link) {
            ways[1] = *link;
            ways[2] = CompactText(*link);
            ways[3] = OptionalCompactText(*link);
        } else {
            ways[1] = std::nullopt;
            ways[2] = CompactText();   // a null text sets an empty one, as a null QString does
            // The line before left a text in place, so this also shows that reset() brings back
            // absence after a value.
            ways[2].reset();
            // An empty optional passed to the constructor must stay absent and not become an empty
            // text.
            ways[3] = OptionalCompactText(std::optional<QString>());
        }
        for (const OptionalCompactText &held : ways) {
            EXPECT_EQ(held.has_value(), link.has_value());
            EXPECT_EQ(bool(held), link.has_value());
            EXPECT_EQ(held.toOptional(), link);
            EXPECT_EQ(std::optional<QString>(held), link);
            EXPECT_EQ(held.value_or(QStringLiteral("none")), link.value_or(QStringLiteral("none")));
            EXPECT_TRUE(held == link);
            // Each way of setting must end in a holder equal to the first.
            EXPECT_EQ(held, ways[0]);
            if (link) {
                EXPECT_EQ(held->text(), *link);
                // A text that is present never reads as null, even when it is empty, so absence
                // cannot be confused with it.
                EXPECT_FALSE(held->text().isNull());
                EXPECT_TRUE(held == *link);
                EXPECT_EQ(held.value().text(), *link);
                EXPECT_EQ(held->isEmpty(), link->isEmpty());
            } else {
                EXPECT_TRUE(held == std::nullopt);
                // An absent value is not equal to an empty one, unlike null and empty in
                // CompactText.
                EXPECT_FALSE(held == QStringLiteral(""));
                // Reading an absent value throws as std::optional does, so code written for an
                // optional behaves as before.
                EXPECT_THROW(held.value(), std::bad_optional_access);
            }
            const OptionalCompactText copy = held;
            EXPECT_TRUE(copy->sharesTextWith(*held) || !link || link->isEmpty());
        }
        MailMessageFields f(QStringLiteral("INBOX|1"), QStringLiteral("acc"));
        f.messageID = link;
        f.inReplyTo = link;
        // Goes through bytes rather than the JSON object alone, so the written form itself has to
        // keep an empty link apart from an absent one.
        const MailMessageFields back = MailMessageFields::fromJson(json::parseObject(json::serialize(f.toJson())));
        EXPECT_EQ(back.messageID.toOptional(), link);
        EXPECT_EQ(back.inReplyTo.toOptional(), link);
        EXPECT_EQ(back, f);
        EXPECT_EQ(qHash(back), qHash(f));
    }
    // An empty and an absent link differ, as do links a code unit apart.
    MailMessageFields a(QStringLiteral("INBOX|1"), QStringLiteral("acc")), b(QStringLiteral("INBOX|1"), QStringLiteral("acc"));
    a.messageID = QStringLiteral("");
    // One record has an empty Message-ID and the other none. Only when both have the empty one are
    // they equal.
    EXPECT_FALSE(a == b);
    b.messageID = QStringLiteral("");
    EXPECT_TRUE(a == b);
    a.inReplyTo = QStringLiteral("<p@x>");
    // Differs from the line above in letter case alone; links are compared exactly.
    b.inReplyTo = QStringLiteral("<p@X>");
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a.inReplyTo == b.inReplyTo);
}

TEST(MailMessageStorage, AMessagesIDIsHeldCompactAndReadsAsItsText)
{
    // Ids of every width: the record keeps them compact and gives back the
    // same text, through JSON too; records compare and hash as before, by
    // the id's text (canonically equivalent ids are one id).
    const QString cases[] = {QString(),
                             QStringLiteral(""),
                             QStringLiteral("INBOX|4711"),
                             QStringLiteral("Entw\u00fcrfe|12"),
                             QStringLiteral("\u53d7\u4fe1|7 \U0001F4E8")};
    for (const QString &id : cases) {
        SCOPED_TRACE(id.toStdString());
        const MailMessage m(MailMessageFields(id, QStringLiteral("acc-1")));
        // Compared as text first, since equality of messages also accepts other spellings of the
        // same id.
        EXPECT_EQ(m.id().text(), id);
        EXPECT_EQ(m.id().isNull(), id.isNull());
        EXPECT_TRUE(m.id() == id);
        // An id and the QString with its text give one hash value under the same seed.
        EXPECT_EQ(qHash(m.id(), 3), qHash(id, 3));
        bool latin1 = true;
        for (QChar c : id)
            latin1 = latin1 && c.unicode() < 0x100;
        // A null id is held without text and so does not count as Latin-1.
        EXPECT_EQ(m.id().isLatin1(), !id.isNull() && latin1);
        const auto back = MailMessage::fromJson(json::parseObject(json::serialize(m.toJson())));
        EXPECT_EQ(back.id(), id);
        EXPECT_EQ(back, m);
        // Writing the decoded message again must give the same bytes, which also covers
        // differences that equality overlooks.
        EXPECT_EQ(json::serialize(back.toJson()), json::serialize(m.toJson()));
        // A record made from the held id shares its text.
        const MailMessage again(MailMessageFields(m.id(), QStringLiteral("acc-1")));
        // The held id is passed on with its text still shared. An empty id is exempt, as it need
        // not have a text to share.
        EXPECT_TRUE(again.id().sharesTextWith(m.id()) || id.isEmpty());
        EXPECT_EQ(qHash(again), qHash(m));
        EXPECT_EQ(again, m);
    }
    const MailMessage composed(MailMessageFields(QStringLiteral("Caf\u00e9|1"), QStringLiteral("acc-1")));
    const MailMessage decomposed(MailMessageFields(QStringLiteral("Cafe\u0301|1"), QStringLiteral("acc-1")));
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(qHash(composed), qHash(decomposed));
    // A seed must not undo the equality of the two hashes, as Qt's hash containers may use one.
    EXPECT_EQ(qHash(composed, 9), qHash(decomposed, 9));
    EXPECT_FALSE(MailMessage(MailMessageFields(QStringLiteral("INBOX|1"), QStringLiteral("acc-1")))
                 == MailMessage(MailMessageFields(QStringLiteral("INBOX|2"), QStringLiteral("acc-1"))));

    // Messages copied and dropped on several threads keep their id.
    const MailMessage shared(MailMessageFields(QStringLiteral("INBOX|99"), QStringLiteral("acc-1")));
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // One set for each thread; whatever the number of copies, it must end with a single
            // id.
            QSet<CompactText> ids;
            for (int i = 0; i < 20000; ++i) {
                // Copies the whole message and drops it at the end of each round, so the shared
                // record's count is raised and lowered from four threads.
                const MailMessage copy = shared;
                ids.insert(copy.id());
                if (!(copy.id() == QStringLiteral("INBOX|99")))
                    ++wrong;
            }
            if (ids.size() != 1)
                ++wrong;
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(shared.id(), QStringLiteral("INBOX|99"));
}

TEST(MailMessageCopyOnWrite, AssignKeepsIdentity)
{
    // Identity here means id and account. Since a record cannot be assigned over, new fields have
    // to go through MailMessage::assign, which can compare identities first.
    static_assert(!std::is_copy_assignable_v<MailMessageFields>, "a record's identity is never assigned over");
    MailMessage m(sampleFields());
    auto other = fullFields();
    // The same id and account, so the fields are taken over and the call reports success.
    EXPECT_TRUE(m.assign(other));
    EXPECT_EQ(m.fields(), other);
    MailMessageFields stranger(QStringLiteral("folder-1|43"), QStringLiteral("acc-1"));
    // The id ends in 43 instead of 42, so the call is refused and the message keeps its own
    // fields.
    EXPECT_FALSE(m.assign(stranger));
    EXPECT_EQ(m.id(), QStringLiteral("folder-1|42"));
}

TEST(MailMessageEquality, FieldsAndIdentityHash)
{
    const MailMessage a(sampleFields());
    const MailMessage b(sampleFields());
    // Made separately on purpose, so that the equality below cannot rest on a shared record.
    EXPECT_FALSE(a.sharesStorageWith(b));
    EXPECT_EQ(a, b);
    MailMessage c = a;
    c.update([](MailMessageFields &f) { f.subject = QStringLiteral("Other"); });
    EXPECT_FALSE(a == c);
    // The subject differs and so the messages do, but the hash does not take it in. A changed
    // message thus keeps its hash, and equality tells the two apart.
    EXPECT_EQ(qHash(a), qHash(c));
    QSet<MailMessage> set{a, b};
    EXPECT_EQ(set.size(), 1);

    auto canonical = sampleFields();
    canonical.subject = QStringLiteral("Cafe\u0301");
    auto composed = sampleFields();
    composed.subject = QStringLiteral("Caf\u00e9");
    EXPECT_EQ(canonical, composed);
    EXPECT_EQ(qHash(canonical), qHash(composed));
    auto absentVsFalse = sampleFields();
    // False against absent: the optional is compared as it is, not as a plain flag.
    absentVsFalse.listHeadersRead = false;
    EXPECT_FALSE(absentVsFalse == sampleFields());
}

TEST(MailMessageJson, RoundTripIsExact)
{
    // One record with its optionals absent and one with them set, so that both forms pass through
    // JSON.
    for (const auto &f : {sampleFields(), fullFields()}) {
        const MailMessage m(f);
        const QByteArray bytes = json::serialize(m.toJson());
        const auto back = MailMessage::fromJson(json::parseObject(bytes));
        EXPECT_EQ(back, m);
        // An exact comparison of two doubles, without tolerance: the date must not lose a single
        // bit.
        EXPECT_EQ(back->date.secondsSinceReferenceDate(), f.date.secondsSinceReferenceDate());
        // The same message has to give the same bytes each time it is written.
        EXPECT_EQ(json::serialize(back.toJson()), bytes);
        // The serialised record contains no line break.
        EXPECT_FALSE(bytes.contains("\n"));
    }
}

TEST(MailMessageJson, AbsentOptionalsAreLeftOut)
{
    const auto o = MailMessage(sampleFields()).toJson();
    // The optionals that sampleFields leaves unset. They are left out rather than written as null.
    for (const char *key : {"uid", "html", "messageID", "inReplyTo", "unsubscribe", "listHeadersRead", "gmailLabels", "traits"})
        EXPECT_FALSE(o.contains(QLatin1String(key))) << key;
    // These keys are written even when their values are empty. That matters because reading is
    // strict: HandWrittenRecords shows that a record without "cc" is refused.
    for (const char *key : {"id", "accountID", "folderID", "from", "to", "subject", "body", "date", "isUnread", "isFlagged",
                            "isBodyLoaded", "snippet", "cc", "bcc", "replyTo", "hasAttachments", "attachments"})
        EXPECT_TRUE(o.contains(QLatin1String(key))) << key;
    EXPECT_EQ(o.value(QStringLiteral("cc")), QJsonValue(QJsonArray()));
    // The body was never set, and it is written as an empty string, not as null.
    EXPECT_EQ(o.value(QStringLiteral("body")), QJsonValue(QString()));
}

TEST(MailMessageJson, AnEmptyMessageIDStaysApartFromNone)
{
    // The Message-IDs keep absence in the room of one text; an empty one is
    // still there, through copies, JSON and equality.
    auto empty = sampleFields();
    // Assigning a null QString makes the id present and empty; only reset() or std::nullopt takes
    // it away.
    empty.messageID = QString();
    empty.inReplyTo = std::optional<QString>(QStringLiteral(""));
    ASSERT_TRUE(empty.messageID && empty.inReplyTo);
    EXPECT_TRUE(empty.messageID->isEmpty());
    EXPECT_FALSE(empty == sampleFields());
    const MailMessage m(empty);
    const auto o = m.toJson();
    EXPECT_EQ(o.value(QStringLiteral("messageID")), QJsonValue(QString()));
    EXPECT_EQ(o.value(QStringLiteral("inReplyTo")), QJsonValue(QString()));
    // Back through bytes, since a reader that took "" for absence would lose the difference here.
    const auto back = MailMessage::fromJson(json::parseObject(json::serialize(o)));
    EXPECT_TRUE(back->messageID.has_value() && back->inReplyTo.has_value());
    EXPECT_EQ(back, m);
    auto none = empty;
    // The two ways of clearing, one for each field, must both lead back to the plain sample
    // record.
    none.messageID.reset();
    none.inReplyTo = std::nullopt;
    EXPECT_FALSE(none.messageID || none.inReplyTo);
    EXPECT_EQ(none.messageID.value_or(QStringLiteral("-")), QStringLiteral("-"));
    EXPECT_TRUE(none == sampleFields());
    // The hash of a record takes in these links, whereas the hash of a message did not take in its
    // subject above.
    EXPECT_NE(qHash(empty), qHash(none));

    // The body and preview read as texts whether set or not.
    auto f = sampleFields();
    EXPECT_TRUE(f.body.isEmpty());
    EXPECT_EQ(f.body.text(), QString());
    f.body = QStringLiteral("Body");
    // The preview takes the body's text as a value, so clearing the body two lines on leaves its
    // four characters in place.
    f.snippet = f.body;
    EXPECT_EQ(f.snippet, QStringLiteral("Body"));
    f.body.clear();
    EXPECT_EQ(f.snippet.size(), 4);
    EXPECT_TRUE(f.body.isEmpty());
}

TEST(MailMessageJson, DatesAreSecondsSince2001)
{
    auto f = sampleFields();
    // 978307200 is the start of 2001 in UTC, counted in seconds since 1970, so it is written as 0.
    // One second earlier must give -1, not an error or a clamped 0.
    f.date = Date::fromSecondsSince1970(978307200.0);
    EXPECT_EQ(MailMessage(f).toJson().value(QStringLiteral("date")).toDouble(), 0.0);
    f.date = Date::fromSecondsSince1970(978307199.0);
    EXPECT_EQ(MailMessage(f).toJson().value(QStringLiteral("date")).toDouble(), -1.0);
}

// Has the required keys but no optional ones. The %1 stands just before the closing brace, so text
// put there has to begin with a comma.
const char *kHandWritten = R"({"id":"f|1","accountID":"a","folderID":"f","subject":"S","body":"","snippet":"",
 "from":{"name":"","email":"a@x.org"},"to":[],"cc":[],"bcc":[],"replyTo":[],"date":-1.5,
 "isUnread":false,"isFlagged":false,"isBodyLoaded":false,"hasAttachments":false,"attachments":[] %1})";

// Puts extra members into the record and parses it. Without an argument it gives the plain record
// that the other cases are compared with.
QJsonObject handWritten(const char *extra = "")
{
    return json::parseObject(QString::fromUtf8(kHandWritten).arg(QString::fromUtf8(extra)).toUtf8());
}

TEST(MailMessageJson, HandWrittenRecords)
{
    const auto plain = MailMessage::fromJson(handWritten());
    EXPECT_EQ(plain->date.secondsSinceReferenceDate(), -1.5);
    EXPECT_FALSE(plain->traits);
    EXPECT_FALSE(plain->uid);

    // A null optional reads as absent, and an unknown key is passed over, so the result equals the
    // plain record.
    const auto nulls = MailMessage::fromJson(handWritten(
        R"(,"traits":null,"uid":null,"html":null,"unsubscribe":null,"gmailLabels":null,"listHeadersRead":null,"future":{"a":1})"));
    EXPECT_EQ(nulls, plain);

    const auto withUid = MailMessage::fromJson(handWritten(R"(,"uid":4294967295)"));
    EXPECT_EQ(withUid->uid, 4294967295u);

    // Present but wrong, and refused rather than dropped: a uid just above 2^32 - 1, a negative
    // one, a fraction and a text, then incomplete objects, a label that is not a text, and a flag
    // that is not a boolean.
    const char *failing[] = {
        R"(,"uid":4294967296)", R"(,"uid":-1)", R"(,"uid":1.5)", R"(,"uid":"7")",
        R"(,"traits":{"isList":true})", R"(,"unsubscribe":{"web":"https://x.org"})",
        R"(,"gmailLabels":[1])", R"(,"listHeadersRead":"yes")",
    };
    for (const char *extra : failing)
        EXPECT_THROW(MailMessage::fromJson(handWritten(extra)), DecodingError) << extra;

    auto noCc = handWritten();
    // A required key may not be missing, even where an empty list would be the natural reading.
    noCc.remove(QStringLiteral("cc"));
    EXPECT_THROW(MailMessage::fromJson(noCc), DecodingError);
    auto stringDate = handWritten();
    // Dates are read as numbers only; a date written as text is refused.
    stringDate.insert(QStringLiteral("date"), QStringLiteral("2024-01-01"));
    EXPECT_THROW(MailMessage::fromJson(stringDate), DecodingError);
    auto badAttachment = handWritten();
    // The attachment has a section but none of its other members, and one bad entry makes the
    // whole message fail.
    badAttachment.insert(QStringLiteral("attachments"), QJsonArray{QJsonObject{{QStringLiteral("section"), QStringLiteral("1")}}});
    EXPECT_THROW(MailMessage::fromJson(badAttachment), DecodingError);
    auto badFrom = handWritten();
    // The sender must be an object; a bare address in text form is not accepted.
    badFrom.insert(QStringLiteral("from"), QStringLiteral("a@x.org"));
    EXPECT_THROW(MailMessage::fromJson(badFrom), DecodingError);
}

TEST(MailMessagePreview, DisplaySnippet)
{
    auto f = sampleFields();
    // A lone "<" and inline tags like these do not count as markup to strip, so the preview stays
    // as it came.
    f.snippet = QStringLiteral("Prices: 3 < 5 and <b>bold</b>");
    EXPECT_EQ(f.displaySnippet(), f.snippet);
    f.snippet = QStringLiteral("Plain preview from the server");
    // A plain preview wins even when a body has been loaded.
    f.body = QStringLiteral("Something else");
    EXPECT_EQ(f.displaySnippet(), QStringLiteral("Plain preview from the server"));

    // Tags are recognised in upper case as well. With no body to fall back on, the preview itself
    // is stripped of them.
    f.snippet = QStringLiteral("<DIV>Hello <SPAN>there</SPAN></DIV>");
    f.body.clear();
    EXPECT_EQ(f.displaySnippet(), QStringLiteral("Hello there"));
    // Now there is a body, so it is used in place of the marked-up preview. The quoted line is
    // left out, and the remaining lines are joined with a space.
    f.body = QStringLiteral("The loaded body\n> quoted line\nmore");
    EXPECT_EQ(f.displaySnippet(), QStringLiteral("The loaded body more"));

    f.snippet.clear();
    f.body.clear();
    // With neither preview nor body the result is simply empty.
    EXPECT_EQ(f.displaySnippet(), QString());

    // Markup that first shows up after 4096 characters leaves the body as text.
    f.body = QString(5000, QLatin1Char('a')) + QStringLiteral("<div>x</div>");
    EXPECT_TRUE(f.displaySnippet().startsWith(QStringLiteral("aaaa")));
    // The body has 5012 characters, so this also shows that the result is cut to 200 at most.
    EXPECT_LE(f.displaySnippet().size(), 200);
}

} // namespace
