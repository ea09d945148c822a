/*
 * Drives MailLabels::syncKeywords, which reconciles the keywords a server lists for one copy of a
 * message with the local labels. A typical test feeds in a keyword list, then checks the returned
 * add and remove lists, the message's assignments and its pending entries. The inbox and archive
 * copies carry one Message-ID and so share one message key, which is why a sync of one can change
 * what holds for the other. Order matters: a local edit queues a pending entry, and a later sync
 * or confirmWrites settles it.
 */
#include "mail/model/LabelKeyword.h"
#include "mail/model/MailLabels.h"
#include "mail/model/MailMessage.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

using Tint = MailLabel::Tint;
using Result = MailLabels::SyncResult;

// The keyword of a label named "Work". Other spellings below differ from it only in letter case
// and must lead to the same label.
const QString workKW = QStringLiteral("$Quillbox_576f726b");

// Builds one folder's copy of a message. The id comes from the folder, as in "INBOX|1", so copies
// in two folders have different ids, while an equal messageID gives them one key such as
// "acct|<m@x>".
MailMessage copyIn(const QString &folder, const QString &messageID)
{
    MailMessageFields f(folder + QStringLiteral("|1"), QStringLiteral("acct"));
    f.folderID = folder;
    f.uid = 1;
    f.messageID = messageID;
    return MailMessage(std::move(f));
}

class KeywordSyncTest : public ::testing::Test {
protected:
    KeywordSyncTest() : labels(&storage) {}

    // The default argument can name inbox only because that member is static; a non-static member
    // is not allowed there.
    Result sync(const QStringList &keywords, const MailMessage &m = inbox) { return labels.syncKeywords(keywords, m); }
    // A message without an entry reads as an empty list, so the tests need not tell a missing
    // entry from an empty one.
    QStringList assigned(const MailMessage &m = inbox) const
    {
        const auto it = labels.assignments().find(MailLabels::messageKey(m));
        return it == labels.assignments().end() ? QStringList{} : it->second;
    }
    // In the returned map true stands for a label still to be put on the server and false for one
    // still to be taken off. No entry reads as an empty map.
    std::map<QString, bool> pending(const MailMessage &m = inbox) const
    {
        const auto it = labels.sync().pending.find(MailLabels::messageKey(m));
        return it == labels.sync().pending.end() ? std::map<QString, bool>{} : it->second;
    }

    // Declared before labels, which holds a pointer to it: members are destroyed in reverse order,
    // so the storage outlives its user.
    MemoryMailLabelsStorage storage;
    MailLabels labels;
    static inline const MailMessage inbox = copyIn(QStringLiteral("INBOX"), QStringLiteral("<m@x>"));
    static inline const MailMessage archive = copyIn(QStringLiteral("Archive"), QStringLiteral("<m@x>"));
};

TEST_F(KeywordSyncTest, ServerKeywordCreatesLabelOnceAndDoesNotSave)
{
    // Counted before the sync, so the comparison below shows that syncKeywords itself writes
    // nothing; r.changed is how the caller learns of a change.
    const int writes = storage.writes;
    // The system flag is passed over, and the prefix and hex digits match in any letter case.
    const Result r = sync({QStringLiteral("\\Seen"), QStringLiteral("$QUILLBOX_576F726B")});
    ASSERT_EQ(labels.labels().size(), 1);
    const MailLabel work = labels.labels()[0];
    EXPECT_EQ(work.name, QStringLiteral("Work"));
    EXPECT_EQ(work.tint, Tint::teal);
    EXPECT_EQ(assigned(), QStringList{work.id});
    EXPECT_TRUE(r.add.isEmpty());
    EXPECT_TRUE(r.remove.isEmpty());
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(storage.writes, writes);

    // A repeat of the same state finds the label already made and assigned, so it reports no
    // change and no second label appears.
    const Result again = sync({QStringLiteral("$QUILLBOX_576F726B")});
    EXPECT_FALSE(again.changed);
    EXPECT_TRUE(again.add.isEmpty() && again.remove.isEmpty());
    EXPECT_EQ(labels.labels().size(), 1);
}

TEST_F(KeywordSyncTest, PendingAdditionIsWrittenThenSettled)
{
    const MailLabel work = labels.addLabel(QStringLiteral("Work"), Tint::red);
    labels.setLabel(work.id, {inbox}, true);

    // The server shows no keyword, yet the label stays: the pending entry marks it as not written
    // so far, so the sync asks for the keyword instead of dropping the assignment.
    const Result r = sync({});
    EXPECT_EQ(r.add, QStringList{workKW});
    EXPECT_TRUE(r.remove.isEmpty());
    EXPECT_EQ(assigned(), QStringList{work.id});

    // The write the mail store makes, then its confirmation.
    const auto writes = labels.pendingWrites(QList<MailMessage>{inbox, archive});
    ASSERT_EQ(writes.size(), 2u);   // both copies share the key
    EXPECT_EQ(writes.at(inbox.id()).add, QStringList{workKW});
    // Writes are looked up by message id but confirmed by message key. Confirming one copy's
    // written entries therefore clears the pending entry that both copies share.
    labels.confirmWrites({{MailLabels::messageKey(inbox), writes.at(inbox.id()).written}});
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(labels.pendingCount(), 0);

    // Or a sync that sees the keyword settles it.
    labels.setLabel(work.id, {inbox}, true);
    // The assignment is the same before and after, but clearing the pending entry counts as a
    // change too.
    EXPECT_TRUE(sync({workKW}).changed);
    EXPECT_TRUE(pending().empty());
}

TEST_F(KeywordSyncTest, ConfirmLeavesEntriesChangedSinceTheWrite)
{
    const MailLabel work = labels.addLabel(QStringLiteral("Work"), Tint::red);
    labels.setLabel(work.id, {inbox}, true);
    // Here written holds true for the label. The next line turns the entry to false, so the
    // confirmation no longer matches it and must not clear it; otherwise the removal would never
    // reach the server.
    const auto writes = labels.pendingWrites(QList<MailMessage>{inbox});
    labels.setLabel(work.id, {inbox}, false);
    labels.confirmWrites({{MailLabels::messageKey(inbox), writes.at(inbox.id()).written}});
    EXPECT_EQ(pending(), (std::map<QString, bool>{{work.id, false}}));
}

TEST_F(KeywordSyncTest, PendingRemovalOutweighsTheServerUntilItIsGone)
{
    const MailLabel work = labels.addLabel(QStringLiteral("Work"), Tint::red);
    sync({workKW});
    labels.setLabel(work.id, {inbox}, false);
    // The server still lists the keyword, but the pending removal wins: the label is not assigned
    // again, and the keyword is asked to be removed.
    const Result r = sync({QStringLiteral("$QUILLBOX_576f726B")});
    EXPECT_EQ(r.remove, QStringList{QStringLiteral("$QUILLBOX_576f726B")});   // the server's own form
    EXPECT_TRUE(assigned().isEmpty());
    EXPECT_EQ(pending(), (std::map<QString, bool>{{work.id, false}}));
    // With the keyword gone from the listing, the removal is done and its pending entry goes.
    sync({});
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE(assigned().isEmpty());
}

TEST_F(KeywordSyncTest, RenamedLabelReplacesItsFormerKeyword)
{
    const MailLabel work = labels.addLabel(QStringLiteral("Work"), Tint::red);
    sync({workKW});
    // The rename keeps "Work"'s keyword as a former one of this label. Without that record the
    // next sync would take the keyword for a new label and make a second one.
    labels.updateLabel(work.id, QStringLiteral("Job"), Tint::red);
    const Result r = sync({workKW});
    EXPECT_EQ(assigned(), QStringList{work.id});
    EXPECT_EQ(r.remove, QStringList{workKW});
    EXPECT_EQ(r.add, QStringList{labelKeyword("Job")});
    EXPECT_EQ(labels.labels().size(), 1);
}

TEST_F(KeywordSyncTest, DeletedLabelsKeywordIsRemovedAndNeverRevives)
{
    const MailLabel work = labels.addLabel(QStringLiteral("Work"), Tint::red);
    sync({workKW});
    // The message carried the label, so its keyword is retired for that message: seen again, it is
    // removed rather than turned back into a label.
    labels.deleteLabel(work.id);
    const Result r = sync({workKW});
    EXPECT_EQ(r.remove, QStringList{workKW});
    EXPECT_TRUE(labels.labels().isEmpty());
    EXPECT_TRUE(assigned().isEmpty());
    const Result gone = sync({});
    EXPECT_TRUE(gone.changed);   // the retirement ends for this message
    EXPECT_TRUE(labels.sync().retiredKeywords.empty());
    // From now on the keyword is new again and makes a label.
    sync({workKW});
    EXPECT_EQ(labels.labels().size(), 1);
}

TEST_F(KeywordSyncTest, CopiesInTwoFoldersDecideTogether)
{
    // Each sync also records what that copy showed, which is what later lets a sync see that a
    // keyword has left one copy.
    sync({workKW}, inbox);
    sync({workKW}, archive);
    ASSERT_EQ(labels.labels().size(), 1);
    const QString id = labels.labels()[0].id;
    // Another client removed it from the inbox copy: it leaves the message.
    const Result r = sync({}, inbox);
    EXPECT_TRUE(assigned().isEmpty());
    EXPECT_TRUE(r.changed);
    // The inbox copy no longer has the keyword, so there is nothing to remove from it; only the
    // assignment changes.
    EXPECT_TRUE(r.remove.isEmpty());
    // The archive copy listed again still shows it: it returns.
    sync({workKW}, archive);
    EXPECT_EQ(assigned(), QStringList{id});
}

TEST_F(KeywordSyncTest, RetiredOrFormerKeywordGoneFromOneCopyStaysOnTheOthers)
{
    const QString jobKW = labelKeyword(QStringLiteral("Job"));
    // Reads the keywords last recorded for the archive copy, looked up by message key and then by
    // copy id. It is evaluated anew at each call, and gives an empty result when there is no
    // record.
    const auto archiveRecord = [&] { return labels.copies().value(MailLabels::messageKey(archive)).value(archive.id()); };

    // A deleted label's keyword, removed from the inbox copy by our own write.
    const MailLabel work = labels.addLabel(QStringLiteral("Work"), Tint::red);
    sync({workKW}, inbox);
    sync({workKW}, archive);
    labels.deleteLabel(work.id);
    // The sync concerns the inbox copy alone, so the archive copy's record must survive it, and
    // the retirement with it.
    EXPECT_TRUE(sync({}, inbox).remove.isEmpty());
    EXPECT_TRUE(archiveRecord().contains(workKW));
    EXPECT_EQ(labels.sync().retiredKeywords.count(workKW), 1u); // the archive copy still shows it
    // Listed again, the archive copy loses it too, and the label never returns.
    const Result r = sync({workKW}, archive);
    EXPECT_EQ(r.remove, QStringList{workKW});
    EXPECT_TRUE(labels.labels().isEmpty());
    EXPECT_TRUE(assigned().isEmpty());

    // A renamed label's former keyword, replaced on the inbox copy.
    const MailLabel job = labels.addLabel(QStringLiteral("Work"), Tint::red);
    sync({workKW}, inbox);
    sync({workKW}, archive);
    labels.updateLabel(job.id, QStringLiteral("Job"), Tint::red);
    // The first sync asks for the former keyword to be replaced; the second plays the server's
    // state after that write, with the new keyword alone.
    sync({workKW}, inbox);
    sync({jobKW}, inbox);
    EXPECT_TRUE(archiveRecord().contains(workKW));
    // Another client takes the new keyword off the inbox copy: the archive
    // copy's former keyword still carries the label.
    sync({}, inbox);
    // Compare CopiesInTwoFoldersDecideTogether, where losing the current keyword from one copy
    // took the label off. Here the former keyword on the other copy keeps it.
    EXPECT_EQ(assigned(), QStringList{job.id});
}

TEST_F(KeywordSyncTest, RetirementHoldsOnlyForTheMessagesThatCarriedTheLabel)
{
    const MailLabel work = labels.addLabel(QStringLiteral("Work"), Tint::red);
    sync({workKW}, inbox);
    labels.deleteLabel(work.id);
    // A message this device never saw with the label.
    const MailMessage other = copyIn(QStringLiteral("INBOX"), QStringLiteral("<other@x>"));
    // The retirement is kept by message key, and this message's key is not in it, so the keyword
    // counts as new and makes a label.
    const Result r = sync({workKW}, other);
    EXPECT_TRUE(r.remove.isEmpty());
    ASSERT_EQ(labels.labels().size(), 1);
    EXPECT_EQ(labels.labels()[0].name, QStringLiteral("Work"));
    EXPECT_EQ(assigned(other), QStringList{labels.labels()[0].id});
    // The message that carried the deleted label still loses the keyword.
    EXPECT_EQ(sync({workKW}, inbox).remove, QStringList{workKW});
    // The label just made from the server's keyword has the same keyword, yet it does not lift the
    // retirement for the first message.
    EXPECT_TRUE(assigned().isEmpty());
}

TEST_F(KeywordSyncTest, PendingRemovalIsJudgedByTheCurrentKeyword)
{
    const MailLabel work = labels.addLabel(QStringLiteral("Work"), Tint::red);
    sync({workKW});
    labels.updateLabel(work.id, QStringLiteral("Job"), Tint::red);
    // Queued as a removal of the label, without regard to which keyword the server shows for it at
    // the time.
    labels.setLabel(work.id, {inbox}, false);
    ASSERT_EQ(pending(), (std::map<QString, bool>{{work.id, false}}));
    // The copy shows only the former keyword: the label is not present under
    // its current one, so the removal counts as done and the former keyword
    // still carries the label.
    const Result r = sync({workKW});
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(assigned(), QStringList{work.id});
    EXPECT_EQ(r.remove, QStringList{workKW});
    EXPECT_EQ(r.add, QStringList{labelKeyword(QStringLiteral("Job"))});
    EXPECT_TRUE(r.changed);
}

TEST_F(KeywordSyncTest, OnlyTheFirstServerFormCountsAndOthersAreLeftAlone)
{
    const MailLabel work = labels.addLabel(QStringLiteral("Work"), Tint::red);
    sync({workKW});
    labels.setLabel(work.id, {inbox}, false);
    // Two forms of one keyword are listed and the first is the one removed. The others carry no
    // label prefix, no name after it, or no valid hex digits, so they neither make labels nor get
    // removed.
    const Result r = sync({QStringLiteral("$Forwarded"), QStringLiteral("$QUILLBOX_576F726B"), workKW,
                           QStringLiteral("$Quillbox_"), QStringLiteral("$Quillbox_zz")});
    EXPECT_EQ(r.remove, QStringList{QStringLiteral("$QUILLBOX_576F726B")});
    EXPECT_EQ(labels.labels().size(), 1);
}

TEST_F(KeywordSyncTest, PendingEntryOfAMissingLabelIsDropped)
{
    MemoryMailLabelsStorage old;
    // The stored assignment names an id without a label, and there is no stored bookkeeping, so
    // the constructor queues it as pending.
    old.assignments = {{MailLabels::messageKey(inbox), {QStringLiteral("ghost")}}};
    MailLabels fresh(&old);
    EXPECT_EQ(fresh.pendingCount(), 1);
    const Result r = fresh.syncKeywords({}, inbox);
    // Neither keyword nor label can be found for the id, so the sync drops the pending entry and
    // the assignment with it.
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(fresh.pendingCount(), 0);
    EXPECT_TRUE(fresh.assignments().empty());
}

TEST_F(KeywordSyncTest, UnfitNamesMakeNoLabel)
{
    // Control characters; blank names (a space, a no-break space, a zero-width
    // space); line and paragraph separators; bidirectional controls.
    for (const char *kw : {"$Quillbox_00", "$Quillbox_610a62", "$Quillbox_c285", "$Quillbox_7f", "$Quillbox_20",
                           "$Quillbox_c2a0", "$Quillbox_e2808b", "$Quillbox_61e280a862", "$Quillbox_61e280a962",
                           "$Quillbox_61e280ae62", "$Quillbox_e281a661e281a9", "$Quillbox_e2808f61"}) {
        // An unfit keyword is ignored rather than cleaned up: no label, no change, and no request
        // to remove it from the server.
        const Result r = sync({QString::fromLatin1(kw)});
        EXPECT_FALSE(r.changed) << kw;
        EXPECT_TRUE(r.remove.isEmpty()) << kw;
    }
    EXPECT_TRUE(labels.labels().isEmpty());
    // A label the user made with such a name is still matched.
    const MailLabel tab = labels.addLabel(QStringLiteral("a\tb"), Tint::red);
    // The check on names holds back only the making of labels; an existing label is matched by its
    // keyword whatever its name.
    sync({labelKeyword(QStringLiteral("a\tb"))});
    EXPECT_EQ(assigned(), QStringList{tab.id});
}

TEST_F(KeywordSyncTest, OneListingCreatesAtMost200Labels)
{
    // Counts the labels made over many calls. The 150 messages bring two new keywords each, 300 in
    // all; messages 0 to 99 use up the 200, and later ones make none.
    KeywordListing listing;
    for (int i = 0; i < 150; ++i) {
        const MailMessage m = copyIn(QStringLiteral("INBOX"), QStringLiteral("<%1@x>").arg(i));
        labels.syncKeywords({labelKeyword(QStringLiteral("a%1").arg(i)), labelKeyword(QStringLiteral("b%1").arg(i))}, m, &listing);
    }
    EXPECT_EQ(labels.labels().size(), 200);
    EXPECT_EQ(listing.labelsCreated, 200);
    // The next listing goes on where this one stopped.
    KeywordListing next;
    const MailMessage m = copyIn(QStringLiteral("INBOX"), QStringLiteral("<149@x>"));
    // Neither keyword got a label in the first listing. A fresh counter allows both, giving 200 +
    // 2 labels.
    labels.syncKeywords({labelKeyword(QStringLiteral("a149")), labelKeyword(QStringLiteral("b149"))}, m, &next);
    EXPECT_EQ(labels.labels().size(), 202);
    EXPECT_EQ(assigned(m).size(), 2);
}

TEST_F(KeywordSyncTest, PruneCopiesAndRequeueAccount)
{
    sync({workKW}, inbox);
    sync({workKW}, archive);
    // The predicate says which copy ids to keep, so the archive copy's record goes while the
    // message's entry stays.
    labels.pruneCopies([](const QString &id) { return id == QStringLiteral("INBOX|1"); });
    ASSERT_EQ(labels.copies().size(), 1);
    EXPECT_EQ(labels.copies().begin()->keys(), QStringList{QStringLiteral("INBOX|1")});
    // When its last copy goes, the message's own entry goes too, instead of staying behind empty.
    labels.pruneCopies([](const QString &) { return false; });
    EXPECT_TRUE(labels.copies().isEmpty());

    const QString id = labels.labels()[0].id;
    const MailLabel other = labels.addLabel(QStringLiteral("Other"), Tint::red);
    // Taking off a label that was not on still queues a removal, which requeueAccount must not
    // overwrite.
    labels.setLabel(other.id, {inbox}, false);
    labels.setLabel(other.id, {copyIn("X", "<o@x>")}, true);
    // Confirmed at once, so this message has an assignment but nothing pending, and only
    // requeueAccount can bring the entry back.
    labels.confirmWrites({{"acct|<o@x>", {{other.id, true}}}});
    const int writes = storage.writes;
    labels.requeueAccount(QStringLiteral("acct"));
    // The first label came from the server and had no pending entry, so it is queued as an
    // addition from its assignment.
    EXPECT_EQ(pending(), (std::map<QString, bool>{{id, true}, {other.id, false}}));   // existing entry left alone
    EXPECT_EQ(labels.sync().pending.at("acct|<o@x>"), (std::map<QString, bool>{{other.id, true}}));
    EXPECT_GT(storage.writes, writes);
    // An account without any messages must simply be passed over.
    labels.requeueAccount(QStringLiteral("nobody"));
}

} // namespace
} // namespace qb
