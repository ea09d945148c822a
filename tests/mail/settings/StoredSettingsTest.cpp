// The mail areas of the settings read a settings file as the versions
// before them wrote it: every key as it was, every value as it was stored.

#include "mail/settings/MailPreferences.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>

using namespace qb;

namespace {

class StoredSettingsTest : public qb::test::TempPathsTest {
protected:
    QString path() const { return root() + QStringLiteral("/defaults.json"); }
};

// A JSON setting as the file holds it: the record's text, in base64.
QJsonObject data(const QByteArray &json) { return {{"data", QString::fromLatin1(json.toBase64())}}; }
QJsonObject text(const QString &s) { return {{"string", s}}; }
QJsonObject flag(bool b) { return {{"bool", b}}; }
QJsonObject strings(const QStringList &list)
{
    QJsonArray a;
    for (const QString &s : list)
        a.append(text(s));
    return {{"array", a}};
}

} // namespace

// Each setting of the four areas under the key it has always had.
TEST_F(StoredSettingsTest, TheKeysAreThoseOfBefore)
{
    const std::map<QString, QString> before{
        {"mailAccounts", "mailAccounts"}, {"newMailMarks", "newMailMarks"}, {"pausedAccounts", "pausedAccounts"},
        {"accountsOutOfAllInboxes", "accountsOutOfAllInboxes"}, {"keywordlessAccounts", "keywordlessAccounts"},
        {"usesGmailAPI", "usesGmailAPI"}, {"usesGraphAPI", "usesGraphAPI"}, {"mailHistory", "mailHistory"},
        {"mailLabels", "mailLabels"}, {"mailLabelAssignments", "mailLabelAssignments"},
        {"mailLabelSync", "mailLabelSync"}, {"gmailLabelTints", "gmailLabelTints"},
        {"listShowsAvatars", "listShowsAvatars"}, {"listShowsAccount", "listShowsAccount"},
        {"listShowsLoginCodes", "listShowsLoginCodes"}, {"listDensity", "listDensity"},
        {"listAvatarSize", "listAvatarSize"}, {"swipesMessages", "swipesMessages"}, {"pullsToRefresh", "pullsToRefresh"},
        {"showsDateHeadings", "listDateHeadings"}, {"listHoverActions", "listHoverActions"},
        {"swipeRight", "swipeRightActions"}, {"swipeLeft", "swipeLeftActions"}, {"hoverActions", "hoverActions"},
        {"senderGrouping", "senderGrouping"}, {"unreadLook", "unreadLook"}, {"smartInbox", "smartInbox"},
        {"smartInboxLayout", "smartInboxLayout"}, {"smartFolders", "smartFolders"},
        {"smartCategoriesOff", "smartCategoriesOff"}, {"smartCategoriesUncounted", "smartCategoriesUncounted"},
        {"smartSenderRules", "smartSenderRules"}, {"vipSenders", "vipSenders"}, {"needsReplyDone", "needsReplyDone"},
        {"needsReplyMarked", "needsReplyMarked"}, {"marksNeedsReply", "marksNeedsReply"},
    };
    std::map<QString, QString> now;
#define QB_KEY_OF(Type, name, Name, key, def, reader) now.emplace(QStringLiteral(#name), QStringLiteral(key));
    QB_ACCOUNT_SETTINGS(QB_KEY_OF)
    QB_LABEL_SETTINGS(QB_KEY_OF)
    QB_LIST_SETTINGS(QB_KEY_OF)
    QB_SMART_INBOX_SETTINGS(QB_KEY_OF)
#undef QB_KEY_OF
    EXPECT_EQ(now, before);
    // And the whole settings name them all, after the areas of src/core.
    UserDefaults defaults(path());
    MailPreferences prefs(defaults);
    const QStringList names = prefs.settingNames();
    for (const auto &[name, key] : before)
        EXPECT_TRUE(names.contains(name)) << name.toStdString();
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size()) << "a name twice";
}

// A file of the earlier layout, written out by hand, reads into each area
// and by name alike; the store the mail reads sees the same values.
TEST_F(StoredSettingsTest, AFileWrittenBeforeReadsTheSame)
{
    MailAccount account;
    account.id = QStringLiteral("a1");
    account.name = QStringLiteral("Work");
    account.address = QStringLiteral("me@work.example");
    account.server.host = QStringLiteral("imap.work.example");
    const QByteArray accounts = QJsonDocument(QJsonArray{account.toJson()}).toJson();
    const QJsonObject file{
        // The accounts.
        {"mailAccounts", data(accounts)},
        {"pausedAccounts", strings({"a1"})},
        {"usesGraphAPI", flag(false)},
        {"mailHistory", text("1y")},
        // The labels.
        {"gmailLabelTints", QJsonObject{{"dict", QJsonObject{{"Label_7", text("green")}}}}},
        // The list.
        {"swipeRightActions", text("archive,star,none")},
        {"listDateHeadings", flag(false)},
        {"listDensity", text("compact")},
        {"unreadLook", text("bold")},   // the earlier name of the dot
        // The Smart Inbox.
        {"smartInbox", flag(false)},
        {"smartInboxLayout", text("groups")},
        {"vipSenders", strings({"boss@work.example"})},
        // An area of src/core beside them.
        {"markReadPolicy", text("manually")},
    };
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(file).toJson());
    }
    UserDefaults defaults(path());
    MailPreferences prefs(defaults);

    ASSERT_EQ(prefs.mailAccounts().size(), 1);
    EXPECT_EQ(prefs.mailAccounts().first().id, "a1");
    EXPECT_EQ(prefs.mailAccounts().first().address, "me@work.example");
    EXPECT_EQ(prefs.pausedAccounts(), QStringList{"a1"});
    EXPECT_FALSE(prefs.usesGraphAPI());
    EXPECT_TRUE(prefs.usesGmailAPI());
    EXPECT_EQ(prefs.mailHistory(), "1y");
    EXPECT_EQ(prefs.gmailLabelTints(), (SettingsArea::StringMap{{"Label_7", "green"}}));
    EXPECT_EQ(prefs.swipeRight(), (QList<SwipeAction>{SwipeAction::archive, SwipeAction::star, SwipeAction::none}));
    EXPECT_EQ(prefs.swipeLeft(), ListSettings::defaultSwipeLeft());
    EXPECT_FALSE(prefs.showsDateHeadings());
    EXPECT_EQ(prefs.listDensity(), ListDensity::compact);
    EXPECT_EQ(prefs.unreadLook(), UnreadLook::dot);
    EXPECT_FALSE(prefs.smartInbox());
    EXPECT_EQ(prefs.smartInboxLayout(), SmartInboxLayout::groups);
    EXPECT_EQ(prefs.vipSenders(), QStringList{"boss@work.example"});

    // By name, through the store that names none of these areas.
    PreferencesStore &core = prefs;
    EXPECT_EQ(core.value("swipeRight"), QVariant(QStringList{"archive", "star", "none"}));
    EXPECT_EQ(core.value("pausedAccounts"), QVariant(QStringList{"a1"}));
    EXPECT_EQ(core.value("smartInbox"), QVariant(false));
    EXPECT_EQ(core.value("markReadPolicy"), QVariant(QStringLiteral("manually")));
    EXPECT_EQ(core.area<ListSettings>(), static_cast<ListSettings *>(&prefs));
    // The four areas the mail store shares are one with the store's.
    StorePreferences &store = prefs;
    EXPECT_EQ(&static_cast<MailboxSettings &>(store), &static_cast<MailboxSettings &>(core));
    EXPECT_EQ(store.markReadPolicy(), core.markReadPolicy());
    EXPECT_EQ(store.whole(), &prefs);

    // What is set by name is stored under the old key, and read so again.
    EXPECT_TRUE(core.setValue("swipeLeft", QStringList{"read", "none", "none"}));
    EXPECT_TRUE(core.setValue("vipSenders", QStringList{"ceo@work.example"}));
    UserDefaults again(path());
    EXPECT_EQ(again.string("swipeLeftActions"), "read,none,none");
    MailPreferences reread(again);
    EXPECT_EQ(reread.swipeLeft(), (QList<SwipeAction>{SwipeAction::read, SwipeAction::none, SwipeAction::none}));
    EXPECT_EQ(reread.vipSenders(), QStringList{"ceo@work.example"});
    EXPECT_EQ(reread.swipeRight(), prefs.swipeRight());
}
