// The panes' names, the assistant's settings search and catalogue, and the
// sidebar's narrowing rule.
#include "SettingsTestSupport.h"
#include "ui/settings/SettingsTab.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/accounts/AccountTintPicker.h"
#include "ui/labels/AccountStyles.h"

#include <QComboBox>

using namespace qb;
using namespace qb::test;

namespace {

// The functions under test take plain arguments and need no store or preferences, so this fixture
// only sets the application name.
class SettingsSearchTest : public ::testing::Test {
protected:
    void SetUp() override { QCoreApplication::setApplicationName(QStringLiteral("Quillbox")); }
};

// Builds the text search() gives for one entry, pane title first: arrow("MCP", "Accounts") gives
// "MCP → Accounts".
QString arrow(const char *title, const char *label)
{
    return QString::fromUtf8(title) + QStringLiteral(" → ") + QString::fromUtf8(label);
}

TEST_F(SettingsSearchTest, PaneNamesAsTheAssistantWritesThem)
{
    struct Case {
        const char *text;
        std::optional<SettingsTab> tab;
    };
    // Case, spaces and underscores make no difference, so "Smart_Inbox", "smart inbox" and
    // "SMARTINBOX" name one pane. A hyphen or a tab does: "swipe-actions" and "smart\tinbox" name
    // nothing. Some panes also answer to other words, as composing does to "Writing", but only to
    // the whole word: "composition" is not taken for "Compose". An empty name gives nullopt, not a
    // default pane.
    const Case cases[] = {
        {"Smart_Inbox", SettingsTab::smartInbox}, {"smart inbox", SettingsTab::smartInbox},
        {"SMARTINBOX", SettingsTab::smartInbox},  {"Tracking & Activity", SettingsTab::activity},
        {"tracking", SettingsTab::activity},      {"Activity", SettingsTab::activity},
        {"Quick Reply", SettingsTab::composing},  {"quick_reply", SettingsTab::composing},
        {"Compose", SettingsTab::composing},      {"Writing", SettingsTab::composing},
        {"composition", std::nullopt},            {"AI Tools", SettingsTab::aiTools},
        {"ai_tools", SettingsTab::aiTools},       {"MCP", SettingsTab::aiTools},
        {"AI", SettingsTab::ai},                  {"swipe actions", SettingsTab::swipe},
        {"swipe-actions", std::nullopt},          {"smart\tinbox", std::nullopt},
        {"", std::nullopt},                       {"Keyboard Shortcuts", std::nullopt},
        {"shortcuts", SettingsTab::shortcuts},    {"General", SettingsTab::general},
    };
    for (const auto &c : cases)
        EXPECT_EQ(settingsTab::named(QString::fromUtf8(c.text)), c.tab) << c.text;
    // Raw values are exact.
    EXPECT_EQ(settingsTab::fromRaw("SmartInbox"), std::nullopt);
    EXPECT_EQ(settingsTab::fromRaw("smartInbox"), SettingsTab::smartInbox);
}

TEST_F(SettingsSearchTest, TwentyPanesInThreeGroupsWithTheirIndex)
{
    ASSERT_EQ(settingsTab::all().size(), 20);
    qsizetype labels = 0, grouped = 0;
    for (SettingsTab tab : settingsTab::all())
        labels += settingsTab::searchTerms(tab).size();
    for (const auto &g : settingsTab::groups())
        grouped += g.size();
    // The total over all panes, so a label added to or taken from any pane changes it and this
    // number has to follow.
    EXPECT_EQ(labels, 221);
    // A pane added to all() but left out of groups() would make this sum fall short of the twenty
    // above.
    EXPECT_EQ(grouped, 20);
    EXPECT_EQ(settingsTab::title(SettingsTab::activity), "Tracking & Activity");
    // Two panes share one tint, so a tint can't be used to tell which pane is meant.
    EXPECT_EQ(settingsTab::tint(SettingsTab::notifications), settingsTab::tint(SettingsTab::activity));
    EXPECT_EQ(settingsTab::tint(SettingsTab::sync), QColor(20, 184, 166));
    EXPECT_TRUE(settingsTab::searchTerms(SettingsTab::signatures)
                    .contains(QString::fromUtf8("Sign “Sent with Quillbox” where there is no signature")));
}

TEST_F(SettingsSearchTest, SearchFindsLabelsWithTheirPaneInPaneOrder)
{
    struct Case {
        const char *query;
        QStringList results;
    };
    // Words match inside longer words and without case, and the pane's title counts: "privacy
    // images" leaves out "Block tracking pixels", which is in Privacy but lacks the second word.
    // Where no label has every word, labels with one of them are given: nothing holds "xyz", so
    // "tracking" alone finds its label, and "pointer,vip", split at the comma, lists both kinds.
    // Results stay in pane order however well they match. Single letters and bare separators find
    // nothing.
    const Case cases[] = {
        {"colour",
         {arrow("Appearance", "Colours"), arrow("Appearance", "Custom colours"), arrow("Appearance", "Accent colour"),
          arrow("Appearance", "Sidebar colour"), arrow("Appearance", "Card colour"), arrow("Appearance", "Reset colours")}},
        {"Sidebar Colour", {arrow("Appearance", "Sidebar colour")}},
        {"privacy images",
         {arrow("Privacy", "Load images in messages"), arrow("Privacy", "Remember senders I load images for")}},
        {"xyz tracking", {arrow("Privacy", "Block tracking pixels")}},
        {"pointer,vip",
         {arrow("Notifications", "Show recent mail when the pointer rests on the top panel"),
          arrow("Notifications", "Notify only for VIPs"), arrow("Notifications", "VIPs"),
          arrow("Appearance", "Buttons on the message under the pointer"), arrow("Swipe Actions", "Under the Pointer"),
          arrow("Swipe Actions", "Buttons on the message under the pointer")}},
        {"MCP accounts", {arrow("MCP", "Accounts")}},
        {"send later", {arrow("Composing", "Send Later"), arrow("Shortcuts", "Send Later")}},
        {"drop file", {arrow("Composing", "Drop a file on New Message to send it")}},
        {"grey", {}},
        {"a", {}},
        {"a b c", {}},
        {" , ,", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(settingsSearch::search(QString::fromUtf8(c.query)), c.results) << c.query;
    // "ai" sits inside mail, rail and waiting: the first twenty of many.
    const QStringList ai = settingsSearch::search("ai");
    // Has to be an ASSERT, because first() on an empty list would be undefined.
    ASSERT_EQ(ai.size(), 20);
    EXPECT_EQ(ai.first(), arrow("General", "Default mail app"));
}

TEST_F(SettingsSearchTest, EveryLabelOfTheCatalogueIsFoundBySearch)
{
    // The catalogue is one line for each pane, the title, a colon and then the labels joined with
    // semicolons, in the order of the panes.
    const QStringList lines = settingsSearch::catalog().split('\n');
    // Stops the test here if the count is off, since the lines below index up to 19.
    ASSERT_EQ(lines.size(), 20);
    EXPECT_EQ(lines[2], "Sounds: Play sounds; Volume; Sounds");
    EXPECT_EQ(lines[19], "About: Support");
    EXPECT_TRUE(lines[0].startsWith("General: Launch at login; Shortcut; Install updates automatically"));
    for (SettingsTab tab : settingsTab::all())
        for (const QString &label : settingsTab::searchTerms(tab)) {
            // The pane's title and the label together name exactly that entry.
            const QString query = settingsTab::title(tab) + ' ' + label;
            // Only a full answer of twenty earns the second look in the sidebar below. A shorter
            // answer without the label fails, because nothing was cut off. The sidebar is asked in
            // proxyWithBYOK mode, since the AI pane is missing from it in proxy mode.
            const QStringList found = settingsSearch::search(query);
            // Compares the whole entry, title included, so "Send Later" under Composing can't
            // stand in for "Send Later" under Shortcuts.
            bool listed = found.contains(settingsSearch::resultText(tab, label));
            // A short word ("AI") matches more than the twenty answers the
            // search gives: the window's sidebar, which has no such limit, lists it.
            if (!listed && found.size() == 20)
                for (const auto &group : SettingsSidebar::listing(query, AIMode::proxyWithBYOK).groups)
                    for (const auto &row : group)
                        listed = listed || (row.tab == tab && row.matched.contains(label));
            EXPECT_TRUE(listed) << label.toStdString() << " on " << settingsTab::rawValue(tab).toStdString();
        }
}

TEST_F(SettingsSearchTest, TheSidebarNarrowsToMatchingPanesAndMovesTheSelection)
{
    using S = SettingsSidebar;
    // Flattens the groups into one line for each row: the pane's raw value, then its matched
    // labels if it has some. "privacy" comes out bare because the pane's name matches and none of
    // its labels do.
    const auto listed = [](const S &s) {
        QStringList out;
        for (const auto &g : s.groups)
            for (const auto &r : g)
                out.append(settingsTab::rawValue(r.tab) + (r.matched.isEmpty() ? QString() : ": " + r.matched.join(" · ")));
        return out;
    };
    EXPECT_EQ(listed(S::listing("dark", AIMode::proxyWithBYOK)), QStringList{"appearance: Messages in Dark Mode"});
    // Lower-casing İ by the Unicode rules leaves an i followed by a combining dot, which is not
    // equal to a plain i. The search has to ignore that mark for both spellings to list the same
    // rows.
    EXPECT_EQ(listed(S::listing(QString::fromUtf8("SİDEBAR"), AIMode::byok)),
              listed(S::listing("sidebar", AIMode::byok)));
    EXPECT_EQ(listed(S::listing("sidebar", AIMode::byok)),
              (QStringList{"appearance: Keep Sent, Drafts and Archive in the sidebar · Sidebar colour · Sidebar",
                           QString::fromUtf8("sidebar: Sidebar · Everything in the sidebar · Accounts in the sidebar · Edit Sidebar…"),
                           "shortcuts: Show or Hide Sidebar"}));
    EXPECT_EQ(listed(S::listing("privacy", AIMode::byok)), QStringList{"privacy"});
    // The order of the words doesn't matter, but a label needs both of them.
    EXPECT_EQ(listed(S::listing("mail recent", AIMode::byok)),
              QStringList{"notifications: Show recent mail when the pointer rests on the top panel · Recent mail"});
    // "Recent mail" drops out here, as it has neither "pointer" nor "panel".
    EXPECT_EQ(listed(S::listing("recent pointer panel", AIMode::byok)),
              QStringList{"notifications: Show recent mail when the pointer rests on the top panel"});
    // Spaces alone are no search; nonsense lists nothing and says so.
    const S spaces = S::listing("   ", AIMode::byok);
    EXPECT_EQ(listed(spaces).size(), 20);
    EXPECT_FALSE(spaces.showsEmptyText);
    const S none = S::listing("zzz", AIMode::byok);
    EXPECT_TRUE(listed(none).isEmpty());
    EXPECT_TRUE(none.showsEmptyText);
    // The AI pane only where the user's own provider can be chosen.
    EXPECT_EQ(listed(S::listing("", AIMode::proxy)).size(), 19);
    // "provider" is a label of the AI pane, so where that pane is hidden its labels can't be found
    // either.
    EXPECT_TRUE(S::listing("provider", AIMode::proxy).showsEmptyText);
    EXPECT_EQ(listed(S::listing("provider", AIMode::proxyWithBYOK)), QStringList{"ai: Provider"});

    // selectionAfter() gives the pane to move to, or nullopt to stay. General isn't listed for
    // "dark", so the first listed pane is chosen. With "sidebar" the Sidebar pane is itself listed
    // and stays selected, while Sync isn't and gives way to Appearance. An empty list or a blank
    // query never moves the selection.
    EXPECT_EQ(S::selectionAfter("dark", AIMode::byok, SettingsTab::general), SettingsTab::appearance);
    EXPECT_EQ(S::selectionAfter("sidebar", AIMode::byok, SettingsTab::sidebar), std::nullopt);
    EXPECT_EQ(S::selectionAfter("sidebar", AIMode::byok, SettingsTab::sync), SettingsTab::appearance);
    EXPECT_EQ(S::selectionAfter("zzz", AIMode::byok, SettingsTab::sync), std::nullopt);
    EXPECT_EQ(S::selectionAfter("  ", AIMode::byok, SettingsTab::sync), std::nullopt);
    EXPECT_EQ(S::selectionAfter("provider", AIMode::proxy, SettingsTab::sync), std::nullopt);
}

} // namespace

namespace {

// Built on SettingsTest because this test makes a real pane, which needs the full context.
class AccountColourPlaceTest : public SettingsTest {};

TEST_F(AccountColourPlaceTest, TheAccountColourPickerNamesWhereItsColourShows)
{
    // The account sheet's colour picker points into this window: the place it names is there.
    AccountTintPicker picker;
    // The path has three parts, and each is checked where it lives: the whole in the picker's
    // tooltip, the label in the search, and the last part as an entry of the pane's combo box.
    const QString place = settingsTab::title(SettingsTab::sidebar) + " → Accounts in the sidebar → "
                          + title(SidebarAccountStyle::colour);
    EXPECT_TRUE(picker.toolTip().contains("Settings → " + place)) << picker.toolTip().toStdString();
    EXPECT_TRUE(settingsSearch::search("accounts in the sidebar")
                    .contains(settingsSearch::resultText(SettingsTab::sidebar, "Accounts in the sidebar")));
    auto p = pane(SettingsTab::sidebar);
    // The combo box is found by its "qbSetting" property, not by object name. The lambda returns
    // null when no widget carries it, and qobject_cast passes null on, so the ASSERT below covers
    // both a missing widget and one of another type.
    auto *style = qobject_cast<QComboBox *>([&]() -> QWidget * {
        for (QWidget *w : p->findChildren<QWidget *>())
            if (w->property("qbSetting").toString() == "sidebarAccountStyle")
                return w;
        return nullptr;
    }());
    ASSERT_TRUE(style);
    // findText() returns -1 when no entry has that text.
    EXPECT_GE(style->findText(title(SidebarAccountStyle::colour)), 0);
}

} // namespace
