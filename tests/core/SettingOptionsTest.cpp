/*
 * Checks the value types behind the settings: the raw strings of the enums, some titles, the
 * sender filter, the built-in shortcut table and the workspace JSON. A template helper takes an
 * enum through allCases, rawValue and optionFromRaw and back, so the first test needs just one row
 * per enum. The tests share no state and may run in any order.
 */
#include "core/KeyShortcut.h"
#include "core/SettingOptions.h"
#include "core/Workspace.h"
#include "support/TestSupport.h"

#include <set>

using namespace qb;

namespace {

// The count is passed by hand, so adding or removing a case fails here until its row is updated.
template<json::TextEnum E>
void expectRawValuesRoundTrip(const char *name, qsizetype count)
{
    // Names the enum in every failure below, since the line number is the same for all
    // instantiations.
    SCOPED_TRACE(name);
    const auto cases = allCases<E>();
    EXPECT_EQ(cases.size(), count);
    for (auto c : cases) {
        EXPECT_EQ(optionFromRaw<E>(rawValue(c)), c);
        // Raw values are exact: another capitalisation names no case.
        QString upper = rawValue(c);
        upper[0] = upper[0].toUpper();
        // A raw value whose first character has no other capital form comes out unchanged and
        // would rightly be found, so it is passed over.
        if (upper != rawValue(c)) {
            EXPECT_EQ(optionFromRaw<E>(upper), std::nullopt) << upper.toStdString();
        }
    }
}

TEST(SettingOptions, EveryCaseRoundTripsThroughItsRawValue)
{
    expectRawValuesRoundTrip<AppearanceMode>("AppearanceMode", 3);
    expectRawValuesRoundTrip<AccentChoice>("AccentChoice", 8);
    expectRawValuesRoundTrip<SidebarTint>("SidebarTint", 15);
    expectRawValuesRoundTrip<CardTint>("CardTint", 12);
    expectRawValuesRoundTrip<ShortcutScheme>("ShortcutScheme", 3);
    expectRawValuesRoundTrip<SidebarAccountStyle>("SidebarAccountStyle", 4);
    expectRawValuesRoundTrip<FoldersAccountStyle>("FoldersAccountStyle", 3);
    expectRawValuesRoundTrip<SmartInboxLayout>("SmartInboxLayout", 3);
    expectRawValuesRoundTrip<MessageBottomAction>("MessageBottomAction", 11);
    expectRawValuesRoundTrip<ThreadStyle>("ThreadStyle", 2);
    expectRawValuesRoundTrip<MarkReadPolicy>("MarkReadPolicy", 5);
    expectRawValuesRoundTrip<SpamCount>("SpamCount", 3);
    expectRawValuesRoundTrip<SwipeAction>("SwipeAction", 11);
    expectRawValuesRoundTrip<MessageTransition>("MessageTransition", 3);
    expectRawValuesRoundTrip<UnreadLook>("UnreadLook", 3);
    expectRawValuesRoundTrip<SenderGrouping>("SenderGrouping", 3);
    expectRawValuesRoundTrip<SendButtonChoice>("SendButtonChoice", 3);
    expectRawValuesRoundTrip<ListAvatarSize>("ListAvatarSize", 3);
    expectRawValuesRoundTrip<ListDensity>("ListDensity", 2);
    expectRawValuesRoundTrip<NotchButton>("NotchButton", 4);
    expectRawValuesRoundTrip<NotchRecentMail>("NotchRecentMail", 2);
    expectRawValuesRoundTrip<NewMailAlertStyle>("NewMailAlertStyle", 3);
    expectRawValuesRoundTrip<ShortcutAction>("ShortcutAction", 26);
    EXPECT_EQ(optionFromRaw<UnreadLook>(QStringLiteral("highlight")), std::nullopt);
    // delete is a C++ keyword, so the enumerator carries an underscore that the raw value must not
    // show.
    EXPECT_EQ(rawValue(SwipeAction::delete_), QStringLiteral("delete"));
    // Comparing the lists fixes the order of the cases as well as their number.
    EXPECT_EQ(allCases<AppearanceMode>(),
              (QList<AppearanceMode>{AppearanceMode::system, AppearanceMode::light, AppearanceMode::dark}));
}

TEST(SettingOptions, TitlesAndChoices)
{
    EXPECT_EQ(title(MarkReadPolicy::afterDelay), QStringLiteral("After 3 seconds"));
    EXPECT_EQ(title(SwipeAction::move), QStringLiteral("Move To…"));
    EXPECT_EQ(title(AppearanceMode::dark), QStringLiteral("Dark"));
    EXPECT_EQ(summary(SmartInboxLayout::groups), QStringLiteral("People first; the rest in rows that open."));
    const auto &choices = quickReplyButtonChoices();
    EXPECT_EQ(choices.size(), 10);
    EXPECT_EQ(choices.first(), MessageBottomAction::reply);
    EXPECT_EQ(choices.last(), MessageBottomAction::labels);
    // quickReply is one of the 11 MessageBottomAction cases, yet this list of 10 leaves it out.
    EXPECT_FALSE(choices.contains(MessageBottomAction::quickReply));
}

TEST(SettingOptions, SenderFiltersCompareAllFields)
{
    // Only the third field differs, so a comparison that skipped it would fail the next line.
    const SenderFilter a{"x.com", true, "X"}, b{"x.com", true, "Other"};
    EXPECT_NE(a, b);
    EXPECT_EQ(a, (SenderFilter{"x.com", true, "X"}));
    // Equal values must hash alike, or a QSet or QHash could hold both.
    EXPECT_EQ(qHash(a), qHash(SenderFilter{"x.com", true, "X"}));
}

TEST(KeyShortcuts, BuiltInSchemeHasOneDistinctShortcutPerAction)
{
    const auto &map = builtInShortcuts();
    EXPECT_EQ(map.size(), 26u);
    // insert reports false in second when the same key and modifiers were seen before; the same
    // key with other modifiers is a different entry.
    std::set<std::pair<QString, int>> seen;
    for (const auto &[action, s] : map)
        EXPECT_TRUE(seen.insert({s.key, s.modifiers}).second) << rawValue(action).toStdString();
    EXPECT_EQ(map.at(ShortcutAction::archive), (KeyShortcut{"a", KeyShortcut::control | KeyShortcut::command}));
    EXPECT_EQ(map.at(ShortcutAction::nextMessage), (KeyShortcut{"down", 0}));
    const auto round = decodeShortcutMap(encodeShortcutMap(map));
    EXPECT_EQ(round, map);
    // An entry with a key and nothing else is refused, not filled in with zero modifiers.
    EXPECT_THROW(decodeShortcutMap(QJsonObject{{"archive", QJsonObject{{"key", "a"}}}}), DecodingError);
}

TEST(Workspaces, OptionalFieldsAreLeftOut)
{
    const Workspace w{"id", "Work", {"a1"}, {}, QStringList{"me@x.com"}, {}};
    const auto o = w.toJson();
    EXPECT_FALSE(o.contains("icon"));
    EXPECT_FALSE(o.contains("tint"));
    EXPECT_EQ(Workspace::fromJson(o), w);
    EXPECT_THROW(Workspace::fromJson(QJsonObject{{"id", "x"}, {"name", "n"}}), DecodingError);
}

} // namespace
