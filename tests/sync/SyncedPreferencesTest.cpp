/*
 * Checks how settings travel between devices as a snapshot of named JSON values.
 * AppSyncSource::preferenceValues builds the snapshot from a MailPreferences, and applyPreferences
 * writes one into a MailPreferences. The fixture wraps the two calls as values and receive around
 * a store on a temporary defaults file, and the tests read the outcome back through the getters.
 * The last test adds a second store with other account ids and sends a snapshot there and back.
 */
#include "mail/settings/MailPreferences.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "sync/AppSyncSource.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace qb;

namespace {

// A QJsonDocument has an array or object at its top level, so a bare value is wrapped first: 17 is
// parsed as [17] and element 0 is taken.
JSONValue prefValue(const char *json)
{
    return JSONValue::from(QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0));
}

MailAccount prefAccount(const QString &id, const QString &address)
{
    MailAccount a;
    a.id = id;
    a.name = address;
    a.address = address;
    return a;
}

class SyncedPreferencesTest : public ::testing::Test {
protected:
    void receive(const char *name, const char *json) { AppSyncSource::applyPreferences({{name, prefValue(json)}}, prefs); }
    SyncSnapshot values() const { return AppSyncSource::preferenceValues(prefs); }

    // The order of these members matters: defaults needs the folder's path and prefs needs
    // defaults, and they are destroyed in reverse.
    QTemporaryDir home;
    UserDefaults defaults{home.filePath("defaults.json")};
    MailPreferences prefs{defaults};
};

} // namespace

TEST_F(SyncedPreferencesTest, ReceivedValuesAreCheckedBeforeTheyAreWritten)
{
    // Nothing has set the look yet, so dot is the answer of an untouched store, and both refused
    // strings must leave it.
    receive("unreadLook", R"("bold")");
    EXPECT_EQ(prefs.unreadLook(), UnreadLook::dot);
    receive("unreadLook", R"("Washed")");
    EXPECT_EQ(prefs.unreadLook(), UnreadLook::dot);
    for (const char *ignored : {"17", "1e300", R"("14")"}) {
        receive("messageFontSize", ignored);
        EXPECT_EQ(prefs.messageFontSize(), 14) << ignored;
    }
    // A fraction this small does not get the value refused: 13.0001 is kept as 13.
    receive("messageFontSize", "13.0001");
    EXPECT_EQ(prefs.messageFontSize(), 13);
    receive("messageFontFamily", R"("Georgia")");
    EXPECT_EQ(prefs.messageFontFamily(), "Georgia");
    // An unknown family clears the earlier Georgia, whereas a refused font size left the size as
    // it was.
    receive("messageFontFamily", R"("Comic Sans")");
    EXPECT_EQ(prefs.messageFontFamily(), std::nullopt);
    receive("translationLanguage", R"("de")");
    receive("translationLanguage", R"("")");
    EXPECT_EQ(prefs.translationLanguage(), std::nullopt);
    // These two only move forward: a received false cannot undo a finished survey, and 50 cannot
    // take the time back from 100.
    prefs.setSurveyDone(true);
    receive("surveyDone", "false");
    EXPECT_TRUE(prefs.surveyDone());
    prefs.setActivitySeenAt(100);
    receive("activitySeenAt", "50");
    EXPECT_EQ(prefs.activitySeenAt(), 100);
    // An entry is split at its space into key and value. "broken" has no space and is dropped, and
    // the later "news social" replaces "news updates".
    receive("smartSenderRules", R"(["news updates", "broken", "news social"])");
    EXPECT_EQ(prefs.smartSenderRules(), (MailPreferences::StringMap{{"news", "social"}}));
    receive("playsSounds", "1");
    EXPECT_EQ(prefs.playsSounds(), MailPreferences(defaults).playsSounds());
    receive("sidebarShowsTotals", "true");
    EXPECT_FALSE(prefs.sidebarShowsTotals());
    // The received list replaces the local one, so "c" goes, and it reads back sorted.
    prefs.setVipSenders({"c"});
    receive("vipSenders", R"(["b","a"])");
    EXPECT_EQ(prefs.vipSenders(), QStringList({"a", "b"}));
    receive("workspaces", "{}");
    receive("workspaces", "[]");
    EXPECT_TRUE(prefs.workspaces().isEmpty());
}

TEST_F(SyncedPreferencesTest, EqualSetsGiveEqualValuesWhateverTheirOrder)
{
    prefs.setVipSenders({"b", "a"});
    prefs.setSoundChoices({{"y", "2"}, {"x", "1"}});
    const auto first = values();
    // The same set in another order must give an equal snapshot, or mere reordering would look
    // like a change. Lists are sorted, and a map becomes sorted "key value" strings.
    prefs.setVipSenders({"a", "b"});
    EXPECT_EQ(values(), first);
    EXPECT_EQ(first.value("vipSenders"), prefValue(R"(["a","b"])"));
    EXPECT_EQ(first.value("soundChoices"), prefValue(R"(["x 1","y 2"])"));
}

// Pins, hidden folders, accounts out of All Inboxes and workspace members of
// an account that only one device has survive a round trip through a device
// that lacks it.
TEST_F(SyncedPreferencesTest, ReferencesOfAccountsOnlyThisDeviceHasAreKept)
{
    prefs.setMailAccounts({prefAccount("A1", "X@example.com"), prefAccount("A2", "y@example.com")});
    prefs.setPinnedFolders({"A1|INBOX", "A2|INBOX"});
    prefs.setHiddenMoveFolders({"A2|Trash"});
    prefs.setAccountsOutOfAllInboxes({"A2"});
    prefs.setWorkspaces({Workspace{"w", "Work", {"A1", "A2"}, std::nullopt, std::nullopt, std::nullopt}});
    const auto sent = values();
    EXPECT_EQ(sent.value("pinnedFolders"), prefValue(R"(["x@example.com|INBOX","y@example.com|INBOX"])"));

    QTemporaryDir otherHome;
    UserDefaults otherDefaults(otherHome.filePath("defaults.json"));
    MailPreferences other(otherDefaults);
    other.setMailAccounts({prefAccount("B1", "x@example.com")});
    AppSyncSource::applyPreferences(sent, other);
    EXPECT_EQ(other.pinnedFolders(), QStringList{"B1|INBOX"});
    EXPECT_TRUE(other.hiddenMoveFolders().empty());
    EXPECT_TRUE(other.accountsOutOfAllInboxes().isEmpty());
    ASSERT_EQ(other.workspaces().size(), 1);
    EXPECT_EQ(other.workspaces()[0].accountIDs, QStringList{"B1"});

    // The other device pins one more folder and sends everything back.
    other.setPinnedFolders({"B1|INBOX", "B1|Sent"});
    const auto back = AppSyncSource::preferenceValues(other);
    for (const char *name : {"hiddenMoveFolders", "accountsOutOfAllInboxes", "workspaces"})
        EXPECT_EQ(back.value(name), sent.value(name)) << name;
    AppSyncSource::applyPreferences(back, prefs);
    EXPECT_EQ(prefs.pinnedFolders(), QStringList({"A1|INBOX", "A1|Sent", "A2|INBOX"}));
    EXPECT_EQ(prefs.hiddenMoveFolders(), MailPreferences::StringSet{"A2|Trash"});
    EXPECT_EQ(prefs.accountsOutOfAllInboxes(), QStringList{"A2"});
    EXPECT_EQ(prefs.workspaces()[0].accountIDs, QStringList({"A1", "A2"}));
}
