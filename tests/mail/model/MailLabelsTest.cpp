/*
 * Exercises the local side of MailLabels: making, renaming, nesting, ordering and deleting labels,
 * putting them on messages, and loading and saving them. The fixture counts the two Qt signals and
 * records each keywordsMoved call, so a test can check both the new state and who was told of it.
 * Renames, deletions and assignments leave traces in sync(), as former keywords, retired keywords
 * and pending entries, which many checks read directly. A label must exist before it can be set on
 * a message. The last tests skip the fixture and start from storage filled by hand.
 */
#include "mail/model/LabelKeyword.h"
#include "mail/model/MailLabels.h"
#include "mail/model/MailMessage.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

using Tint = MailLabel::Tint;

// Makes a message with nothing but its identity and an optional Message-ID. Given std::nullopt,
// its key falls back to the id, as in "acct|F|3", where a Message-ID would give "acct|<one@x>".
MailMessage labelledMessage(const QString &id, const QString &account, std::optional<QString> messageID)
{
    MailMessageFields f(id, account);
    f.messageID = std::move(messageID);
    return MailMessage(std::move(f));
}

// One recorded call of keywordsMoved: the keys of the messages concerned, and the keywords to put
// on and take off.
struct Moved {
    QSet<QString> keys;
    KeywordChanges changes;
};

class MailLabelsTest : public ::testing::Test {
protected:
    void SetUp() override { make(); }

    // Can be called again within a test to load a second MailLabels from the same storage, as a
    // restart would. The new object is built before the old one is destroyed.
    void make()
    {
        labels = std::make_unique<MailLabels>(&storage);
        // Calls recorded and signals counted from the former object are cleared, so the checks
        // after a reload see only the new one.
        moved.clear();
        labelSignals = assignmentSignals = 0;
        labels->keywordsMoved = [this](const QSet<QString> &keys, const KeywordChanges &c) { moved.push_back({keys, c}); };
        // Connected after construction, so nothing sent while loading is counted. The connection
        // ends with the object, and a second make() therefore does not count twice.
        QObject::connect(labels.get(), &MailLabels::labelsChanged, [this] { ++labelSignals; });
        QObject::connect(labels.get(), &MailLabels::assignmentsChanged, [this] { ++assignmentSignals; });
    }

    // Names in the list's own order, which the ordering tests depend on.
    QStringList names() const
    {
        QStringList out;
        for (const auto &l : labels->labels())
            out.append(l.name);
        return out;
    }

    // Must come before labels, so that it still exists while labels is destroyed.
    MemoryMailLabelsStorage storage;
    std::unique_ptr<MailLabels> labels;
    std::vector<Moved> moved;
    int labelSignals = 0;
    int assignmentSignals = 0;

    // The first two messages are keyed by Message-ID; the third has none and is keyed by its id.
    const MailMessage m1 = labelledMessage("F|1", "acct", QStringLiteral("<one@x>"));
    const MailMessage m2 = labelledMessage("F|2", "acct", QStringLiteral("<two@x>"));
    const MailMessage noID = labelledMessage("F|3", "acct", std::nullopt);
};

TEST_F(MailLabelsTest, AddTrimsAndSaves)
{
    const MailLabel work = labels->addLabel(QStringLiteral("  Work\n"), Tint::blue);
    EXPECT_EQ(work.name, QStringLiteral("Work"));
    // The length of a UUID written with hyphens and without braces.
    EXPECT_EQ(work.id.size(), 36);
    EXPECT_EQ(labels->labels(), QList<MailLabel>{work});
    EXPECT_EQ(labelSignals, 1);
    // An ASSERT, because the next line reads through the optional.
    ASSERT_TRUE(storage.labels);
    EXPECT_EQ(*storage.labels, QList<MailLabel>{work});
    ASSERT_TRUE(storage.sync);
    // The keyword comes from the trimmed name, without the spaces and line break passed in.
    EXPECT_EQ(labels->keyword(work.id), QStringLiteral("$Quillbox_576f726b"));
    EXPECT_EQ(labels->label(QStringLiteral("nope")), std::nullopt);
    EXPECT_EQ(labels->keyword(QStringLiteral("nope")), std::nullopt);
}

TEST_F(MailLabelsTest, AddingAnNfcEqualNameFindsTheExistingLabel)
{
    // Here the last letter is one character, U+00E9; below it is "e" followed by the combining
    // U+0301. Both have the same NFC form, so the second call returns the first label and saves
    // nothing.
    const MailLabel cafe = labels->addLabel(QStringLiteral("Caf\u00e9"), Tint::red);
    const int writes = storage.writes;
    const MailLabel again = labels->addLabel(QStringLiteral(" Cafe\u0301 "), Tint::green);
    EXPECT_EQ(again, cafe);   // the tint stays the existing label's
    EXPECT_EQ(labels->labels().size(), 1);
    EXPECT_EQ(storage.writes, writes);
    // Letter case makes another keyword, so another label.
    const MailLabel lower = labels->addLabel(QStringLiteral("caf\u00e9"), Tint::red);
    EXPECT_NE(lower.id, cafe.id);
    EXPECT_EQ(labels->labels().size(), 2);
}

TEST_F(MailLabelsTest, RenamingOntoATakenNameFindsThatLabelAndChangesNothing)
{
    const MailLabel work = labels->addLabel(QStringLiteral("Work"), Tint::red);
    const MailLabel home = labels->addLabel(QStringLiteral("Home"), Tint::blue);
    labels->setLabel(home.id, {m1}, true);
    // The name is compared after trimming. The returned id is that of the label holding the name,
    // so a caller sees a refused rename by getting back an id other than the one it passed.
    EXPECT_EQ(labels->updateLabel(home.id, QStringLiteral(" Work "), Tint::pink), work.id);
    EXPECT_EQ(labels->editLabel(home.id, QStringLiteral("Work"), Tint::pink), work.id);
    EXPECT_EQ(names(), (QStringList{"Work", "Home"}));
    // The refusal covers the whole edit: the tint passed along is not applied either.
    EXPECT_EQ(labels->label(home.id)->tint, Tint::blue);
    EXPECT_TRUE(labels->sync().formerKeywords.empty());
    EXPECT_TRUE(moved.empty());
    // An unknown id gives no value, which sets it apart from a name that is taken.
    EXPECT_EQ(labels->updateLabel(QStringLiteral("missing"), QStringLiteral("x"), Tint::red), std::nullopt);
}

TEST_F(MailLabelsTest, RenameMovesKeywordsAndRemembersTheFormerOne)
{
    const MailLabel work = labels->addLabel(QStringLiteral("Work"), Tint::red);
    labels->setLabel(work.id, {m1, noID}, true);
    // Clears the count left by addLabel, so that the rename's own signal is counted alone.
    labelSignals = 0;
    // A change of letter case alone already gives another keyword, 57 becoming 77 in its first
    // byte, so it is handled as a full rename.
    EXPECT_EQ(labels->updateLabel(work.id, QStringLiteral("work"), Tint::red), work.id);
    EXPECT_EQ(labelSignals, 1);
    EXPECT_EQ(labels->sync().formerKeywords, (std::map<QString, QString>{{"$Quillbox_576f726b", work.id}}));
    ASSERT_EQ(moved.size(), 1u);
    // Lists each message carrying the label, including the one keyed by its id for want of a
    // Message-ID.
    EXPECT_EQ(moved[0].keys, (QSet<QString>{"acct|<one@x>", "acct|F|3"}));
    // The new keyword comes first, to be put on, then the former one, to be taken off.
    EXPECT_EQ(moved[0].changes, (KeywordChanges{{"$Quillbox_776f726b"}, {"$Quillbox_576f726b"}}));
    EXPECT_EQ(labels->formerName(work.id), QStringLiteral("Work"));

    // Trimmed-equal names and tint changes keep the keyword.
    moved.clear();
    // The tint is saved without a keywordsMoved call, since the trimmed name gives the same
    // keyword as before.
    labels->updateLabel(work.id, QStringLiteral(" work "), Tint::green);
    EXPECT_EQ(labels->label(work.id)->tint, Tint::green);
    EXPECT_EQ(storage.labels->at(0).tint, Tint::green);
    EXPECT_TRUE(moved.empty());

    // Renaming back takes the keyword out of the former ones.
    labels->updateLabel(work.id, QStringLiteral("Work"), Tint::green);
    // A keyword is either the current one or a former one of the label, never both, so going back
    // to "Work" swaps the two.
    EXPECT_EQ(labels->sync().formerKeywords, (std::map<QString, QString>{{"$Quillbox_776f726b", work.id}}));
}

TEST_F(MailLabelsTest, EditTakesNestedLabelsAlong)
{
    const MailLabel projects = labels->addLabel(QStringLiteral("Projects"), Tint::red);
    labels->addLabel(QStringLiteral("Projects/Alpha"), Tint::green);
    // The spaces around the slash do not matter for nesting; the renamed label comes out without
    // them.
    labels->addLabel(QStringLiteral("Projects / Beta"), Tint::blue);
    // Shares the first letters with the parent but has no slash after them, so it is not nested
    // and keeps its name.
    labels->addLabel(QStringLiteral("Projects2"), Tint::gray);
    labels->editLabel(projects.id, QStringLiteral("Archive/Projects"), Tint::red);
    EXPECT_EQ(names(), (QStringList{"Archive/Projects", "Archive/Projects/Alpha", "Archive/Projects/Beta", "Projects2"}));
    // The tint given to editLabel applies to the edited label alone; nested ones keep theirs.
    EXPECT_EQ(labels->labels()[2].tint, Tint::blue);
    // One call for each renamed label: the parent and its two nested ones.
    EXPECT_EQ(moved.size(), 3u);
}

TEST_F(MailLabelsTest, DeleteUnusedLabelRetiresNothing)
{
    const MailLabel work = labels->addLabel(QStringLiteral("Work"), Tint::red);
    // Gives the label a former keyword, so that the deletion has two keywords to report.
    labels->updateLabel(work.id, QStringLiteral("Job"), Tint::red);
    moved.clear();
    labels->deleteLabel(work.id);
    EXPECT_TRUE(labels->labels().isEmpty());
    EXPECT_TRUE(labels->sync().formerKeywords.empty());
    // Retirement is kept for the messages that carried a label. None did, so there is nothing to
    // keep.
    EXPECT_TRUE(labels->sync().retiredKeywords.empty());
    ASSERT_EQ(moved.size(), 1u);
    // The change is reported even without messages, with the current keyword ahead of the former
    // one.
    EXPECT_TRUE(moved[0].keys.isEmpty());
    EXPECT_EQ(moved[0].changes.remove, (QStringList{labelKeyword("Job"), labelKeyword("Work")}));
}

TEST_F(MailLabelsTest, DeleteCarriedLabelRetiresItsKeywordUntilTheNameReturns)
{
    const MailLabel work = labels->addLabel(QStringLiteral("Work"), Tint::red);
    const MailLabel home = labels->addLabel(QStringLiteral("Home"), Tint::red);
    labels->setLabel(work.id, {m1}, true);
    labels->setLabel(home.id, {m1}, true);
    labels->deleteLabel(work.id);
    const QString key = MailLabels::messageKey(m1);
    EXPECT_EQ(labels->assignments().at(key), QStringList{home.id});
    // The deleted label's pending addition goes with it, while the other label on the same message
    // keeps its own.
    EXPECT_EQ(labels->sync().pending.at(key), (std::map<QString, bool>{{home.id, true}}));
    // The keyword is held together with the keys of the messages that carried it, which later
    // syncs use to tell a leftover from a new label.
    EXPECT_EQ(labels->sync().retiredKeywords.at(labelKeyword("Work")), std::set<QString>{key});
    EXPECT_EQ(moved.back().keys, QSet<QString>{key});

    // The name is matched without regard to letter case, so this deletes "Home".
    labels->deleteLabelNamed(QStringLiteral("HOME"));
    EXPECT_TRUE(labels->assignments().empty());
    // With its last label gone, the message's entries are erased rather than left empty.
    EXPECT_TRUE(labels->sync().pending.empty());

    labels->addLabel(QStringLiteral("Work"), Tint::red);
    // Adding the name again makes its keyword current, which ends the retirement; otherwise the
    // keyword could still be stripped from messages as a leftover.
    EXPECT_FALSE(labels->sync().retiredKeywords.count(labelKeyword("Work")));
}

TEST_F(MailLabelsTest, SetLabelKeysAndPending)
{
    const MailLabel a = labels->addLabel(QStringLiteral("A"), Tint::red);
    const MailLabel b = labels->addLabel(QStringLiteral("B"), Tint::red);
    labels->setLabel(a.id, {noID}, true);
    EXPECT_TRUE(labels->assignments().count("acct|F|3"));
    labels->setLabel(a.id, {m1}, true);
    labels->setLabel(b.id, {m1}, true);
    labels->setLabel(a.id, {m1}, true);   // already on: moves to the end, pending again
    const QString key = MailLabels::messageKey(m1);
    EXPECT_EQ(labels->assignments().at(key), (QStringList{b.id, a.id}));
    EXPECT_TRUE(labels->hasLabel(m1, a.id));
    // Labels of a message come in list order, not assignment order.
    EXPECT_EQ(labels->labelsOfMessage(m1), (QList<MailLabel>{a, b}));
    labels->setLabel(a.id, {m1}, false);
    labels->setLabel(b.id, {m1}, false);
    // The assignment entry goes with the last label, but the pending removals remain, since the
    // server has still to be told.
    EXPECT_FALSE(labels->assignments().count(key));
    EXPECT_EQ(labels->sync().pending.at(key), (std::map<QString, bool>{{a.id, false}, {b.id, false}}));
    // Counts single labels, not messages: two removals for this message and the addition for the
    // one without a Message-ID.
    EXPECT_EQ(labels->pendingCount(), 3);
    const int writes = storage.writes;
    // An unknown label id is ignored before anything is saved.
    labels->setLabel(QStringLiteral("missing"), {m1}, true);
    EXPECT_EQ(storage.writes, writes);
}

TEST_F(MailLabelsTest, CarryLabelsToAnotherAccount)
{
    const MailLabel a = labels->addLabel(QStringLiteral("A"), Tint::red);
    const MailLabel b = labels->addLabel(QStringLiteral("B"), Tint::red);
    labels->setLabel(a.id, {m1}, true);
    // The same Message-ID in another account has a key of its own, "other|<one@x>", and starts out
    // with a different label.
    labels->setLabel(b.id, {labelledMessage("G|9", "other", QStringLiteral("<one@x>"))}, true);
    // The target's list is replaced by the source's, not merged with it, and the carried label is
    // queued there for writing.
    labels->carryLabels(m1, QStringLiteral("other"));
    EXPECT_EQ(labels->assignments().at("other|<one@x>"), QStringList{a.id});   // replaced
    EXPECT_EQ(labels->assignments().at("acct|<one@x>"), QStringList{a.id});    // kept
    EXPECT_EQ(labels->sync().pending.at("other|<one@x>").at(a.id), true);
    labels->setLabel(a.id, {noID}, true);
    // Without a Message-ID the key is a local id, which would not find the message in the other
    // account, so nothing is carried.
    labels->carryLabels(noID, QStringLiteral("other"));
    EXPECT_FALSE(labels->assignments().count("other|F|3"));
}

TEST_F(MailLabelsTest, ReorderAndApplyOrder)
{
    const MailLabel a = labels->addLabel(QStringLiteral("a"), Tint::red);
    const MailLabel b = labels->addLabel(QStringLiteral("b"), Tint::red);
    const MailLabel c = labels->addLabel(QStringLiteral("c"), Tint::red);
    // A partial list shuffles only the places its own labels hold. Of a, b, c the first and third
    // places are refilled with c and a, while b stays second.
    labels->reorder({c.id, a.id});
    EXPECT_EQ(names(), (QStringList{"c", "b", "a"}));
    labelSignals = 0;
    labels->reorder({c.id, a.id});
    EXPECT_EQ(labelSignals, 0);   // same order: nobody told

    // Works by name, without regard to letter case: "B" puts b first, the later "b" is a repeat
    // and is ignored, and c, not named, goes last.
    labels->applyOrder({QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(names(), (QStringList{"b", "a", "c"}));
    // With no known name in the list the order is left as it is.
    labels->applyOrder({QStringLiteral("zzz")});
    EXPECT_EQ(names(), (QStringList{"b", "a", "c"}));
    EXPECT_EQ(storage.labels->at(0).id, b.id);
}

TEST_F(MailLabelsTest, SettingsSyncFindOrAddAndApplySynced)
{
    const MailLabel work = labels->addLabel(QStringLiteral("Work"), Tint::red);
    // The match ignores surrounding spaces and letter case, and the label takes on the spelling
    // passed in.
    labels->findOrAddLabel(QStringLiteral(" WORK "), Tint::red);   // renamed in place
    EXPECT_EQ(names(), QStringList{"WORK"});
    // No label is called "Job", so the former name in the third argument is tried. It finds the
    // label, which is renamed and keeps its id and so its assignments.
    labels->findOrAddLabel(QStringLiteral("Job"), Tint::red, QStringLiteral("work"));
    EXPECT_EQ(names(), QStringList{"Job"});
    EXPECT_EQ(labels->labels()[0].id, work.id);
    // An unknown former name is no obstacle: a new label is made. The blank name in the next call
    // makes none.
    labels->findOrAddLabel(QStringLiteral("Home"), Tint::teal, QStringLiteral("unknown"));
    labels->findOrAddLabel(QStringLiteral("  "), Tint::teal);
    EXPECT_EQ(names(), (QStringList{"Job", "Home"}));
    const QString home = *labels->labelID(QStringLiteral("home"));

    labels->setLabel(work.id, {m1}, true);
    const QString key = MailLabels::messageKey(m1);
    // Names are turned into ids without regard to letter case, and names without a label are
    // dropped. The result replaces the message's list.
    labels->applySynced({{key, {QStringLiteral("HOME"), QStringLiteral("nothing")}}, {"acct|new", {}}});
    EXPECT_EQ(labels->assignments().at(key), QStringList{home});
    // The list taken from the settings stands as it is, so the pending entry from setLabel goes as
    // well.
    EXPECT_FALSE(labels->sync().pending.count(key));
    // An empty list for an unknown message makes no entry.
    EXPECT_FALSE(labels->assignments().count("acct|new"));
    labels->setLabel(work.id, {m1}, true);
    // When no name is known the message ends up without labels, and its entry is erased.
    labels->applySynced({{key, {QStringLiteral("nothing")}}});
    EXPECT_FALSE(labels->assignments().count(key));
    EXPECT_FALSE(labels->sync().pending.count(key));
}

TEST_F(MailLabelsTest, LabelledByNameForAccountsWithoutKeywords)
{
    const MailLabel work = labels->addLabel(QStringLiteral("Work"), Tint::red);
    const MailLabel home = labels->addLabel(QStringLiteral("Home"), Tint::red);
    labels->setLabel(work.id, {m1}, true);
    labels->setLabel(home.id, {m1}, true);
    labels->setLabel(work.id, {labelledMessage("G|1", "b", QStringLiteral("<b@x>"))}, true);
    labels->setLabel(work.id, {noID}, true);   // "acct|F|3": a local id, kept
    // An empty set of accounts selects none, rather than all of them.
    EXPECT_TRUE(labels->labelledByName({}).isEmpty());
    const auto got = labels->labelledByName({QStringLiteral("acct")});
    // The key comes back split into account and the rest, so "acct|F|3" gives "acct" and "F|3".
    // Names are in lower case, and the message of account "b" is left out, as it was not asked
    // for.
    EXPECT_EQ(got, (QList<MailLabels::NamedAssignment>{{"acct", "<one@x>", {"work", "home"}}, {"acct", "F|3", {"work"}}}));
}

TEST_F(MailLabelsTest, PersistsThroughStorageAndReloads)
{
    const MailLabel work = labels->addLabel(QStringLiteral("Work"), Tint::red);
    labels->setLabel(work.id, {m1}, true);
    labels->updateLabel(work.id, QStringLiteral("Job"), Tint::blue);
    // The values are copied before make() destroys the object they come from, so the reloaded
    // state is compared with a true snapshot.
    const auto before = std::make_tuple(labels->labels(), labels->assignments(), labels->sync());
    make();
    EXPECT_EQ(std::make_tuple(labels->labels(), labels->assignments(), labels->sync()), before);
    EXPECT_EQ(labels->labelID(QStringLiteral("job")), work.id);
    EXPECT_TRUE(labels->copies().isEmpty());
}

TEST_F(MailLabelsTest, ObserversHearOnlyRealChanges)
{
    const MailLabel a = labels->addLabel(QStringLiteral("A"), Tint::red);
    labelSignals = assignmentSignals = 0;
    labels->setLabel(a.id, {m1}, false);   // was not on: only bookkeeping changes
    EXPECT_EQ(assignmentSignals, 0);
    labels->setLabel(a.id, {m1, m2}, true);
    // Two messages changed in one call make one signal.
    EXPECT_EQ(assignmentSignals, 1);
    labels->updateLabel(a.id, QStringLiteral("A"), Tint::red);   // nothing new
    labels->findOrAddLabel(QStringLiteral("a"), Tint::blue);     // renamed and recoloured
    // The update that changed nothing sent no signal, so the one counted here comes from
    // findOrAddLabel.
    EXPECT_EQ(labelSignals, 1);
    EXPECT_EQ(labels->labels()[0].name, QStringLiteral("a"));
    // "A" finds the label now spelled "a", and the message already has exactly that list.
    labels->applySynced({{MailLabels::messageKey(m1), {QStringLiteral("A")}}});
    EXPECT_EQ(assignmentSignals, 1);   // same list: left alone
    // A label made from a server keyword is announced too.
    labels->syncKeywords({labelKeyword(QStringLiteral("New"))}, m2);
    EXPECT_EQ(labelSignals, 2);
    EXPECT_EQ(assignmentSignals, 2);
}

TEST(MailLabelsStart, FirstStartQueuesStoredAssignmentsAndWritesBookkeeping)
{
    MemoryMailLabelsStorage storage;
    // Labels and assignments are set but the bookkeeping is not, which is how the constructor
    // recognises a first start.
    storage.labels = QList<MailLabel>{{"L1", "Work", Tint::red}};
    storage.assignments = {{"a|m", {"L1", "gone"}}, {"a|e", {}}};
    MailLabels labels(&storage);
    ASSERT_TRUE(storage.sync);
    // Each stored assignment is queued as an addition, even the one whose label does not exist; a
    // later sync drops that one. A message with an empty list gets an empty entry.
    EXPECT_EQ(storage.sync->pending,
              (std::map<QString, std::map<QString, bool>>{{"a|m", {{"L1", true}, {"gone", true}}}, {"a|e", {}}}));
    // The empty entry adds nothing, so the count is that of the two ids.
    EXPECT_EQ(labels.pendingCount(), 2);

    // Without storage nothing is saved and nothing fails.
    MailLabels bare;
    // Default construction leaves no storage to write to, and changes live in memory alone.
    bare.addLabel(QStringLiteral("x"), Tint::red);
    EXPECT_EQ(bare.labels().size(), 1);
}

TEST(MailLabelsStart, LabelsStoredTwiceUnderOneNameCanStillBeEdited)
{
    // Stored by an older version: two labels with one keyword.
    MemoryMailLabelsStorage storage;
    storage.labels = QList<MailLabel>{{"L1", "Work", Tint::red}, {"L2", "Work", Tint::blue}};
    MailLabels labels(&storage);
    // The name is taken by L1 as well, but it is also L2's own. A check for taken names that
    // ignored this would refuse even a change of tint.
    EXPECT_EQ(labels.updateLabel(QStringLiteral("L2"), QStringLiteral("Work"), Tint::green), QStringLiteral("L2"));
    EXPECT_EQ(labels.label(QStringLiteral("L2"))->tint, Tint::green);
    EXPECT_EQ(storage.labels->at(1).tint, Tint::green);
    // Renaming one of them away is allowed; renaming back onto the other is not.
    EXPECT_EQ(labels.updateLabel(QStringLiteral("L2"), QStringLiteral("Home"), Tint::green), QStringLiteral("L2"));
    // Once L2 has another name, "Work" belongs to L1 alone, so the rename is refused and gives
    // back L1's id.
    EXPECT_EQ(labels.updateLabel(QStringLiteral("L2"), QStringLiteral("Work"), Tint::green), QStringLiteral("L1"));
    EXPECT_EQ(labels.label(QStringLiteral("L2"))->name, QStringLiteral("Home"));
}

TEST(MailLabelsTree, TreeRowsComeFromTheGivenList)
{
    const QList<MailLabel> list{{"1", "B/x", Tint::red}, {"2", "A", Tint::red}};
    const auto rows = MailLabels::treeRows(list);
    // "B/x" gives a row for its parent "B" and one for itself, and "A" gives the third.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].path, QStringLiteral("B"));
    // The parent row has no label behind it. It comes ahead of "A", so the rows follow the given
    // list and are not sorted by name.
    EXPECT_FALSE(rows[0].label);
}

} // namespace
} // namespace qb
