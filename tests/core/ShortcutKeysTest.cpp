/*
 * Checks how a shortcut scheme and a custom table turn an action into keys and keys back into an
 * action. ShortcutKeys holds both; the tests ask it in each direction, reassign keys, and fill a
 * stored table with actions added since. The two fixed tables are also compared pair by pair for
 * clashes.
 */
#include "core/ShortcutKeys.h"

#include <gtest/gtest.h>

using namespace qb;
using A = ShortcutAction;

namespace {

constexpr int cmd = KeyShortcut::command, shift = KeyShortcut::shift, opt = KeyShortcut::option,
              ctrl = KeyShortcut::control;

} // namespace

TEST(ShortcutKeysTest, SchemesAnswerBothWays)
{
    const ShortcutKeys builtIn{ShortcutScheme::quillBox, {}}, gmail{ShortcutScheme::gmail, {}};
    EXPECT_EQ(builtIn.shortcut(A::newMessage), (KeyShortcut{"n", cmd}));
    EXPECT_EQ(gmail.shortcut(A::newMessage), (KeyShortcut{"c", 0}));
    EXPECT_EQ(gmail.shortcut(A::send), (KeyShortcut{"return", cmd})) << "the built-in row stays";
    EXPECT_EQ(builtIn.action({"down", 0}), A::nextMessage);
    // The lookup reads the active scheme's table alone: Gmail has j for nextMessage, so the down
    // arrow is unbound there.
    EXPECT_FALSE(gmail.action({"down", 0}));
    EXPECT_EQ(gmail.action({"j", 0}), A::nextMessage);
    EXPECT_EQ(gmail.action({"u", shift}), A::toggleRead);

    // The custom table alone, never the built-in one; of two with one key, the earlier.
    ShortcutKeys custom{ShortcutScheme::custom, {{A::archive, {"x", 0}}, {A::reply, {"x", 0}}}};
    EXPECT_FALSE(custom.shortcut(A::newMessage));
    // Archive stands first in the initialiser, yet reply answers: the order is the table's own,
    // not that of writing.
    EXPECT_EQ(custom.action({"x", 0}), A::reply);
}

TEST(ShortcutKeysTest, AssigningMovesAKeyOffItsOldAction)
{
    ShortcutKeys keys{ShortcutScheme::custom, builtInShortcuts()};
    // assign returns the action that lost the key, here reply, so a caller can tell what was
    // displaced.
    EXPECT_EQ(keys.assign(KeyShortcut{"r", cmd}, A::archive), A::reply);
    EXPECT_FALSE(keys.custom.count(A::reply));
    EXPECT_EQ(keys.custom.at(A::archive), (KeyShortcut{"r", cmd}));
    // Passing no shortcut clears the action's binding, and as no other action lost a key the
    // result is empty.
    EXPECT_FALSE(keys.assign(std::nullopt, A::archive));
    EXPECT_FALSE(keys.custom.count(A::archive));
}

TEST(ShortcutKeysTest, TheFixedTablesBindEveryActionOnceAndOnlyTheArrowsGoWithoutCommand)
{
    for (const ShortcutMap *table : {&builtInShortcuts(), &gmailShortcuts()}) {
        EXPECT_EQ(table->size(), 26u);
        for (const auto &[a, s] : *table)
            for (const auto &[b, t] : *table)
                EXPECT_TRUE(a == b || !(s == t)) << json::enumToString(a).toStdString() << " and "
                                                 << json::enumToString(b).toStdString();
    }
    for (const auto &[a, s] : builtInShortcuts())
        EXPECT_EQ(!(s.modifiers & cmd), a == A::nextMessage || a == A::previousMessage);
}

TEST(ShortcutKeysTest, OldTablesGainTheNewActionsWhereTheirKeysAreFree)
{
    const ShortcutMap stored{{A::reply, {"r", 0}}};
    // Of the 26 actions 21 were known before, so 5 can join the 1 stored. Archive was known but is
    // not stored, so it stays out even though its key is free. Reply's plain r does not clash with
    // addToReminders, since the modifiers differ.
    const ShortcutMap filled = fillingNewActions(stored, earlierActions());
    EXPECT_EQ(filled, (ShortcutMap{{A::reply, {"r", 0}}, {A::label, {"l", ctrl | cmd}}, {A::emptyTrash, {"delete", shift | cmd}},
                                   {A::emptySpam, {"j", opt | cmd}}, {A::addToReminders, {"r", ctrl | cmd}},
                                   {A::searchEverywhere, {"k", cmd}}}));
    std::set<A> all;
    for (const auto &[a, s] : builtInShortcuts())
        all.insert(a);
    // With every action known already, nothing is new and the table comes back as it was.
    EXPECT_EQ(fillingNewActions(stored, all), stored);
    EXPECT_FALSE(fillingNewActions({{A::search, {"k", cmd}}}, earlierActions()).count(A::searchEverywhere))
        << "its key is taken";
    EXPECT_EQ(earlierActions().size(), 21u);
}

TEST(ShortcutKeysTest, TitlesAndSummaries)
{
    EXPECT_EQ(shortcutActionTitle(A::toggleRead), "Mark as Read or Unread");
    EXPECT_EQ(shortcutActionTitle(A::firstMessage), "First Message in the Inbox");
    EXPECT_TRUE(shortcutSchemeSummary(ShortcutScheme::gmail).startsWith("Gmail's single keys"));
}
