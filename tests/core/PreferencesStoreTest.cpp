/*
 * Pins down how MailPreferences reads and writes its settings through a UserDefaults JSON file.
 * Constructing one is the load: it checks stored values, falls back to defaults where they don't
 * fit, and runs the migrations. A setter then writes through to the defaults and signals the
 * change. So the tests put raw values in `defaults`, call open() for a new load, and look at the
 * typed getter or at the stored key. freshDefaults() reads the file again from disk.
 */
#include "mail/settings/MailPreferences.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <cmath>

using namespace qb;

// Declared in the global namespace, where QString lives, so gtest finds it by argument-dependent
// lookup and prints a failed value as text.
void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class PreferencesStoreTest : public qb::test::TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(root() + QStringLiteral("/defaults.json"));
    }
    void TearDown() override
    {
        // Released before the base class tears down the paths its file lies in.
        defaults.reset();
        TempPathsTest::TearDown();
    }
    // Works on the shared `defaults`, so it sees what a test has just set there, and runs the
    // checks and migrations again on every call.
    std::unique_ptr<MailPreferences> open() { return std::make_unique<MailPreferences>(*defaults); }
    // A new process's view of the same file.
    std::unique_ptr<UserDefaults> freshDefaults() const
    {
        return std::make_unique<UserDefaults>(root() + QStringLiteral("/defaults.json"));
    }
    QByteArray json(const char *text) const { return QByteArray(text); }

    std::unique_ptr<UserDefaults> defaults;
};

TEST_F(PreferencesStoreTest, FirstStartTakesDefaultsAndWritesOnlyTheMigrations)
{
    auto p = open();
    // Only these four keys are written at a first start. The other defaults live in the code until
    // something is set, so changing one there also reaches users who never touched that setting.
    EXPECT_EQ(defaults->keys(),
              (QStringList{"knowsAllArchive", "knowsForums", "notifiesPrimaryOnly", "smartCategoriesOff"}));
    // The forums category starts switched off by being put on the off list, which is why
    // smartCategories() at the end of this test lacks it.
    EXPECT_EQ(defaults->stringArray("smartCategoriesOff"), QStringList{"forums"});
    EXPECT_EQ(defaults->boolStrict("notifiesPrimaryOnly"), false);
    EXPECT_EQ(defaults->boolStrict("knowsAllArchive"), true);

    EXPECT_FALSE(p->hasCompletedOnboarding());
    EXPECT_TRUE(p->groupsConversations());
    EXPECT_EQ(p->mailSidebarWidth(), 232);
    EXPECT_EQ(p->mailListWidth(), 350);
    EXPECT_EQ(p->mailHistory(), QStringLiteral("3m"));
    EXPECT_EQ(p->appearance(), AppearanceMode::light);
    EXPECT_EQ(p->shortcutScheme(), ShortcutScheme::quillBox);
    EXPECT_EQ(p->customShortcuts().size(), 26u);
    EXPECT_EQ(p->customShortcuts(), builtInShortcuts());
    EXPECT_EQ(p->notchButtons(), (QList<NotchButton>{NotchButton::read, NotchButton::archive}));
    EXPECT_EQ(p->listAvatarSize(), ListAvatarSize::medium);
    EXPECT_EQ(p->codeStaysMinutes(), 10);
    EXPECT_EQ(p->undoSendSeconds(), 5);
    EXPECT_EQ(p->messageFontSize(), 14);
    EXPECT_EQ(p->messageFontFamily(), std::nullopt);
    EXPECT_EQ(p->soundVolume(), 0.8);
    EXPECT_EQ(p->swipeRight(), (QList<SwipeAction>{SwipeAction::read, SwipeAction::star, SwipeAction::none}));
    EXPECT_EQ(p->hiddenUnifiedMailboxes(), (QStringList{"sent", "drafts", "archive", "spam", "trash"}));
    EXPECT_EQ(p->messageBottomActions(),
              (QList<MessageBottomAction>{MessageBottomAction::replyAll, MessageBottomAction::archive}));
    EXPECT_EQ(p->unreadLook(), UnreadLook::highlighted);
    EXPECT_EQ(p->markReadPolicy(), MarkReadPolicy::whenSelected);
    // An optional tells "never set" from false, so it must not fall back to a plain value.
    EXPECT_EQ(p->sharesUsageData(), std::nullopt);
    EXPECT_EQ(p->mailLabels(), std::nullopt);
    EXPECT_TRUE(p->mailAccounts().isEmpty());
    EXPECT_EQ(p->smartCategories(),
              (QList<MailCategory>{MailCategory::primary, MailCategory::updates, MailCategory::promotions,
                                   MailCategory::social}));
}

TEST_F(PreferencesStoreTest, ListSettingsTakeTheirDefaults)
{
    // Every list-valued setting by name: those with a default of their own,
    // and all others empty; both on a first start and over a stored value of
    // the wrong kind.
    const std::map<QString, QStringList> expected{
        {"swipeRight", {"read", "star", "none"}},
        {"swipeLeft", {"delete", "archive", "none"}},
        {"hoverActions", {"read", "needsReply", "delete"}},
        {"notchButtons", {"read", "archive"}},
        {"messageBottomActions", {"replyAll", "archive"}},
        {"hiddenUnifiedMailboxes", {"sent", "drafts", "archive", "spam", "trash"}},
        {"smartCategoriesOff", {"forums"}}, // settled by a first-start migration
    };
    // A setting's name and its key in the file can differ (swipeRight is stored as
    // swipeRightActions). The macro expands the settings table into a map from one to the other,
    // so a new setting is covered without a change here.
    const std::map<QString, QString> keys{
#define QB_KEY_OF(Type, name, Name, key, def, reader) {QStringLiteral(#name), QStringLiteral(key)},
        QB_ALL_SETTINGS(QB_KEY_OF)
#undef QB_KEY_OF
    };
    for (const bool wrongKind : {false, true}) {
        SCOPED_TRACE(wrongKind ? "stored as a number" : "nothing stored");
        // The marks of the migrations go as well, so each round is a first start.
        for (const auto &k : defaults->keys())
            defaults->remove(k);
        if (wrongKind) {
            // A 7 can't be read as a list. smartCategoriesOff stays unset, because its expected
            // value comes from a migration and not from a fallback.
            for (const auto &[name, key] : keys)
                if (name != "smartCategoriesOff")
                    defaults->set(key, 7);
        }
        auto p = open();
        int lists = 0;
        for (const auto &name : p->settingNames()) {
            const QVariant v = p->value(name);
            // value() shows a setting's kind by the type of its QVariant; settings of other kinds
            // are passed over.
            if (v.typeId() != QMetaType::QStringList)
                continue;
            ++lists;
            const auto it = expected.find(name);
            EXPECT_EQ(v.toStringList(), it == expected.end() ? QStringList() : it->second) << name.toStdString();
        }
        // A lower bound, so the loop can't pass by finding no lists at all, while further list
        // settings don't break it.
        EXPECT_GE(lists, 25);
    }
    // The typed readers agree with the names.
    auto p = open();
    EXPECT_EQ(p->hoverActions(), (QList<SwipeAction>{SwipeAction::read, SwipeAction::needsReply, SwipeAction::delete_}));
    EXPECT_EQ(p->swipeLeft(), (QList<SwipeAction>{SwipeAction::delete_, SwipeAction::archive, SwipeAction::none}));
}

TEST_F(PreferencesStoreTest, HiddenUnifiedMailboxesGainArchiveOnce)
{
    // A stored choice without archive: the first open() adds it at the end and writes the result
    // back.
    defaults->set("hiddenUnifiedMailboxes", QStringList{"sent"});
    {
        auto p = open();
        EXPECT_EQ(p->hiddenUnifiedMailboxes(), (QStringList{"sent", "archive"}));
        EXPECT_EQ(defaults->stringArray("hiddenUnifiedMailboxes"), (QStringList{"sent", "archive"}));
        // Archive is taken out again by hand. The next open() must leave it so, or the user could
        // never unhide that mailbox.
        p->setHiddenUnifiedMailboxes({"sent"});
    }
    auto p = open();
    EXPECT_EQ(p->hiddenUnifiedMailboxes(), QStringList{"sent"});
}

TEST_F(PreferencesStoreTest, NotifiesPrimaryOnlyComesFromTheSmartInboxSwitchOnce)
{
    struct Case {
        const char *name;
        // An invalid QVariant in `own` or `smartInbox` means that the key isn't set at all.
        QVariant own;
        QVariant smartInbox;
        bool expected;
        QVariant storedAfter;
    };
    // The migration fills the key only where it is absent: a stored false wins over a smartInbox
    // of true, and a stored text stays as it is.
    const Case cases[] = {
        {"from smart inbox true", QVariant(), true, true, true},
        {"nothing stored", QVariant(), QVariant(), false, false},
        {"smart inbox false", QVariant(), false, false, false},
        {"own value wins", false, true, false, false},
        {"own string left in place", QStringLiteral("YES"), true, true, QStringLiteral("YES")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left notifiesPrimaryOnly stored, which would keep the migration from
        // running again.
        for (const auto &k : defaults->keys())
            defaults->remove(k);
        if (c.own.isValid())
            defaults->set("notifiesPrimaryOnly", c.own);
        if (c.smartInbox.isValid())
            defaults->set("smartInbox", c.smartInbox);
        auto p = open();
        EXPECT_EQ(p->notifiesPrimaryOnly(), c.expected);
        EXPECT_TRUE(UserDefaults::sameValue(defaults->object("notifiesPrimaryOnly"), c.storedAfter));
    }
}

TEST_F(PreferencesStoreTest, StrictAndLenientReads)
{
    defaults->set("groupsConversations", QStringLiteral("NO")); // default true: strict, a string gives the default
    defaults->set("threadsFullWidth", 1);                      // default false: lenient
    defaults->set("showsSnoozedInInbox", QStringLiteral("YES")); // default false but strict
    defaults->set("compactMode", QStringLiteral("YES"));         // lenient string reading
    defaults->set("mailSidebarWidth", 231.5);
    // Strict numbers aren't converted: the text "400" and the fraction 7.5 both give the default,
    // here 350 and 10. activityUnseen is read leniently, so the text "12" becomes 12.
    defaults->set("mailListWidth", QStringLiteral("400"));
    defaults->set("soundVolume", QStringLiteral("0.5"));
    defaults->set("codeStaysMinutes", 7.5);
    defaults->set("activityUnseen", QStringLiteral("12"));
    auto p = open();
    EXPECT_TRUE(p->groupsConversations());
    EXPECT_TRUE(p->threadsFullWidth());
    EXPECT_FALSE(p->showsSnoozedInInbox());
    EXPECT_TRUE(p->compactMode());
    // Widths are rounded when they are loaded, so the stored 231.5 shows as 232.
    EXPECT_EQ(p->mailSidebarWidth(), 232);
    EXPECT_EQ(p->mailListWidth(), 350);
    EXPECT_EQ(p->soundVolume(), 0.8);
    EXPECT_EQ(p->codeStaysMinutes(), 10);
    EXPECT_EQ(p->activityUnseen(), 12);
    p->setMailSidebarWidth(231.5); // stored as given
    EXPECT_EQ(defaults->realStrict("mailSidebarWidth"), 231.5);
}

TEST_F(PreferencesStoreTest, WidthsRoundHalvesAwayFromZero)
{
    // -0.5 is the telling case: rounding halves up would give 0, away from zero gives -1. It also
    // shows that no lower limit is applied to a stored width.
    for (auto [stored, expected] : {std::pair{231.5, 232.0}, {231.4, 231.0}, {-0.5, -1.0}}) {
        defaults->set("mailSidebarWidth", stored);
        EXPECT_EQ(open()->mailSidebarWidth(), expected) << stored;
    }
}

TEST_F(PreferencesStoreTest, AssignmentNotifiesOnlyRealChangesButAlwaysWrites)
{
    auto p = open();
    QSignalSpy changed(p.get(), &MailPreferences::settingChanged);
    QSignalSpy willChange(p.get(), &MailPreferences::settingWillChange);
    // Equal to the default, so there is no signal, yet the key is written: from now on the file
    // holds the value and no longer depends on the default.
    p->setUsesAI(true); // already true
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(defaults->boolStrict("usesAI"), true);
    defaults->remove("usesAI");
    p->setUsesAI(true);
    EXPECT_TRUE(defaults->contains("usesAI")) << "an equal assignment writes the key again";
    p->setUsesAI(false);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("usesAI"));
    EXPECT_EQ(willChange.count(), 1);
    // NaN is unequal to itself, so the comparison with the old value finds a change both times.
    // One signal for usesAI and two here make three.
    p->setSoundVolume(std::nan(""));
    p->setSoundVolume(std::nan(""));
    EXPECT_EQ(changed.count(), 3) << "a NaN is always a change";
}

TEST_F(PreferencesStoreTest, InPlaceChangesAlwaysNotify)
{
    auto p = open();
    QSignalSpy changed(p.get(), &MailPreferences::settingChanged);
    // An update function hands out a reference and signals whatever was done with it. The empty
    // change of vipSenders counts too: three calls, three signals.
    p->updateReducesAnimations([](bool &v) { v = !v; });
    EXPECT_EQ(defaults->boolStrict("reducesAnimations"), true);
    p->updateReducesAnimations([](bool &v) { v = !v; });
    EXPECT_EQ(defaults->boolStrict("reducesAnimations"), false);
    p->updateVipSenders([](QStringList &) {});
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(PreferencesStoreTest, OptionalsRemoveTheirKeys)
{
    auto p = open();
    p->setDefaultSendingAccountID(QStringLiteral("a1"));
    EXPECT_EQ(defaults->string("defaultSendingAccountID"), QStringLiteral("a1"));
    QSignalSpy changed(p.get(), &MailPreferences::settingChanged);
    p->setDefaultSendingAccountID(std::nullopt);
    EXPECT_FALSE(defaults->contains("defaultSendingAccountID"));
    // Clearing it a second time changes nothing, so the count stays at the one signal of the first
    // clearing.
    p->setDefaultSendingAccountID(std::nullopt);
    EXPECT_EQ(changed.count(), 1);
    // For an optional switch, false is a value of its own: it must be stored and come back as
    // false, not as unset.
    p->setSharesUsageData(false);
    p->setStartMailbox(QStringLiteral("inbox"));
    p->setStartMailbox(std::nullopt);
    auto again = MailPreferences(*freshDefaults());
    EXPECT_EQ(again.sharesUsageData(), false);
    EXPECT_EQ(again.startMailbox(), std::nullopt);
    p->setSharesUsageData(std::nullopt);
    EXPECT_EQ(MailPreferences(*freshDefaults()).sharesUsageData(), std::nullopt);
}

TEST_F(PreferencesStoreTest, KeysThatDifferFromTheirNames)
{
    auto p = open();
    // What is stored goes under the key and nothing under the name. Files already on disk depend
    // on the key, so renaming a setting must leave it alone.
    p->setMutedAccounts({"a"});
    p->setShowsDateHeadings(false);
    p->setSwipeLeft({SwipeAction::archive, SwipeAction::none, SwipeAction::delete_});
    p->setSwipeRight({});
    EXPECT_EQ(defaults->stringArray("notificationMutedAccounts"), QStringList{"a"});
    EXPECT_EQ(defaults->boolStrict("listDateHeadings"), false);
    EXPECT_FALSE(defaults->contains("mutedAccounts"));
    EXPECT_FALSE(defaults->contains("showsDateHeadings"));
    // Swipe actions are stored as one comma-separated string and not as an array, and delete_ is
    // written without its underscore.
    EXPECT_EQ(defaults->string("swipeLeftActions"), QStringLiteral("archive,none,delete"));
    EXPECT_EQ(defaults->string("swipeRightActions"), QString());
}

TEST_F(PreferencesStoreTest, SetsAreStoredSorted)
{
    auto p = open();
    // A set carries no order of its own, so it is written sorted: equal sets give equal files.
    p->setKeywordlessAccounts({"c", "a", "b"});
    EXPECT_EQ(defaults->stringArray("keywordlessAccounts"), (QStringList{"a", "b", "c"}));
    p->setSidebarHidden({"folder:1", "account:2"});
    EXPECT_EQ(defaults->stringArray("sidebarHidden"), (QStringList{"account:2", "folder:1"}));
    // Scalar order puts U+FB01 before U+1F600 although UTF-16 units would not.
    p->setHiddenMoveFolders({QString::fromUcs4(U"\U0001F600"), QStringLiteral("\uFB01")});
    // In UTF-16 the emoji begins with the surrogate D83D, which is below FB01, so a plain QString
    // comparison would put it first.
    EXPECT_EQ(defaults->stringArray("hiddenMoveFolders"),
              (QStringList{QStringLiteral("\uFB01"), QString::fromUcs4(U"\U0001F600")}));
    // Duplicates in a stored array collapse when it is read into the set.
    defaults->set("foldedFolders", QStringList{"x", "x", "y"});
    EXPECT_EQ(open()->foldedFolders(), (MailPreferences::StringSet{"x", "y"}));
}

TEST_F(PreferencesStoreTest, FolderAndSidebarToggles)
{
    auto p = open();
    QSignalSpy changed(p.get(), &MailPreferences::settingChanged);
    p->toggleFoldedFolder("f");
    EXPECT_EQ(defaults->stringArray("foldedFolders"), QStringList{"f"});
    p->toggleFoldedFolder("f");
    // Toggling the last folder off leaves an empty array stored; the key isn't removed as it would
    // be for an optional.
    EXPECT_EQ(defaults->stringArray("foldedFolders"), QStringList{});
    EXPECT_EQ(changed.count(), 2);

    // Pinned folders are a list, so order and duplicates are kept. Toggling "a" takes out the
    // first one alone, which turns a, b, a into b, a; a folder that isn't there is appended at the
    // end.
    p->setPinnedFolders({"a", "b", "a"});
    p->togglePinnedFolder("a");
    EXPECT_EQ(p->pinnedFolders(), (QStringList{"b", "a"}));
    p->togglePinnedFolder("c");
    EXPECT_EQ(defaults->stringArray("pinnedFolders"), (QStringList{"b", "a", "c"}));

    p->toggleMailSidebar();
    EXPECT_TRUE(p->mailSidebarHidden());
    EXPECT_EQ(defaults->boolStrict("mailSidebarHidden"), true);
}

TEST_F(PreferencesStoreTest, ImageSenders)
{
    auto p = open();
    p->setLoadsRemoteImages(false);
    p->setRemembersImageSenders(true);
    // Senders are kept in lower case and looked up without regard to case. That is why adding the
    // same address again below changes nothing, and an empty address is ignored.
    p->addImageSender("Ann@Example.com");
    EXPECT_EQ(p->imageSenders(), QStringList{"ann@example.com"});
    EXPECT_TRUE(p->loadsImages("ANN@example.COM"));
    p->addImageSender("");
    p->addImageSender("ann@example.com");
    EXPECT_EQ(p->imageSenders().size(), 1);
    // While remembering is off the list has no effect and isn't extended: bob is not stored, but
    // ann stays in the file for when it is turned on again.
    p->setRemembersImageSenders(false);
    EXPECT_FALSE(p->loadsImages("ann@example.com"));
    p->addImageSender("bob@example.com");
    EXPECT_EQ(defaults->stringArray("imageSenders"), QStringList{"ann@example.com"});
    // This switch alone allows images for any sender, listed or not.
    p->setLoadsRemoteImages(true);
    EXPECT_TRUE(p->loadsImages("anyone@example.com"));
}

TEST_F(PreferencesStoreTest, CustomColors)
{
    auto p = open();
    p->setUsesCustomColors(true);
    // The switch by itself isn't enough: at least one colour must differ from its starting value,
    // first the sidebar and then, with the sidebar put back, the card tint.
    EXPECT_FALSE(p->hasCustomColors());
    p->setLightSidebar(false);
    EXPECT_TRUE(p->hasCustomColors());
    p->setLightSidebar(true);
    p->setCardTint(CardTint::navy);
    EXPECT_TRUE(p->hasCustomColors());
}

TEST_F(PreferencesStoreTest, InstallIDIsMadeOnceAndLowerCase)
{
    auto p = open();
    const auto id = p->installID();
    // A UUID written without braces has 36 characters: 32 hex digits and 4 hyphens.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toLower());
    EXPECT_EQ(p->installID(), id);
    // A second reader finds the same id in the file, so the first call has already stored it and
    // didn't just keep it in memory.
    EXPECT_EQ(MailPreferences(*freshDefaults()).installID(), id);
}

TEST_F(PreferencesStoreTest, OptionsNeedTheirExactRawValue)
{
    // Stored text has to match an option's raw value exactly, case included, so "Dark" gives the
    // default light and "Teal" the default blue.
    defaults->set("appearance", QStringLiteral("Dark"));
    defaults->set("accent", QStringLiteral("Teal"));
    defaults->set("smartInboxLayout", QStringLiteral("Tabs"));
    defaults->set("newMailAlertStyle", QStringLiteral("loud"));
    defaults->set("listDensity", QStringLiteral("compact"));
    // "bold" is a second text that reads as dot; what gets written for dot is "dot".
    defaults->set("unreadLook", QStringLiteral("bold"));
    auto p = open();
    EXPECT_EQ(p->appearance(), AppearanceMode::light);
    EXPECT_EQ(p->accent(), AccentChoice::blue);
    EXPECT_EQ(p->smartInboxLayout(), SmartInboxLayout::tabs);
    EXPECT_EQ(p->newMailAlertStyle(), NewMailAlertStyle::notch);
    EXPECT_EQ(p->listDensity(), ListDensity::compact);
    EXPECT_EQ(p->unreadLook(), UnreadLook::dot);
    p->setUnreadLook(UnreadLook::dot);
    EXPECT_EQ(defaults->string("unreadLook"), QStringLiteral("dot"));
    // The default here is highlighted, so a result other than dot shows that the capital letter
    // was not accepted.
    defaults->set("unreadLook", QStringLiteral("Dot"));
    EXPECT_EQ(open()->unreadLook(), UnreadLook::highlighted);
}

TEST_F(PreferencesStoreTest, MessageFontIsCheckedAtLoadAndSharedAtOnce)
{
    struct Case {
        QVariant size;
        qint64 expected;
    };
    // 17 isn't one of the allowed sizes, the text "18" is no number and 18.5 is no whole one, so
    // all three give 14. A real number without a fraction, such as 20.0, is accepted.
    for (const auto &c : {Case{18, 18}, Case{17, 14}, Case{QStringLiteral("18"), 14}, Case{18.5, 14}, Case{20.0, 20}}) {
        defaults->set("messageFontSize", c.size);
        EXPECT_EQ(open()->messageFontSize(), c.expected) << c.size.toString().toStdString();
    }
    // Family names are compared exactly too: the lower-case spelling isn't recognised and gives no
    // family.
    defaults->set("messageFontFamily", QStringLiteral("helvetica"));
    EXPECT_EQ(open()->messageFontFamily(), std::nullopt);
    defaults->set("messageFontFamily", QStringLiteral("Times New Roman"));
    auto p = open();
    EXPECT_EQ(p->messageFontFamily(), QStringLiteral("Times New Roman"));
    // The size 20 is still stored from the last case of the loop above.
    EXPECT_EQ(MailPreferences::sharedMessageFont(), (MailPreferences::MessageFont{QStringLiteral("Times New Roman"), 20}));
    p->setMessageFontSize(16);
    // sharedMessageFont() is static and reads no MailPreferences object, so the setter has to
    // update it together with the setting.
    EXPECT_EQ(MailPreferences::sharedMessageFont().size, 16);
    // The setter takes any family and shares it at once. The check belongs to the load, where
    // "Comic" is not accepted and becomes nullopt.
    p->setMessageFontFamily(QStringLiteral("Comic"));
    EXPECT_EQ(MailPreferences::sharedMessageFont().family, QStringLiteral("Comic"));
    EXPECT_EQ(open()->messageFontFamily(), std::nullopt);
    p->setAddsAppSignature(false);
    EXPECT_FALSE(MailPreferences::sharedAddsAppSignature());
    p->setAddsAppSignature(true);
    EXPECT_TRUE(MailPreferences::sharedAddsAppSignature());
}

TEST_F(PreferencesStoreTest, UndoSendSecondsAndBottomActionsAreChecked)
{
    // Only certain delays are accepted, 0, 3 and 10 among them; 7 and -3 are not, and give the
    // default 5.
    for (auto [stored, expected] : {std::pair{0, 0}, {3, 3}, {7, 5}, {-3, 5}, {10, 10}}) {
        defaults->set("undoSendSeconds", stored);
        EXPECT_EQ(open()->undoSendSeconds(), expected) << stored;
    }
    using B = MessageBottomAction;
    const QList<B> fallback{B::replyAll, B::archive};
    // Unknown names such as "trash" are dropped first. What remains must be two different actions;
    // a single one, or the same one twice, gives the fallback.
    EXPECT_EQ(MailPreferences::decodeBottomActions(QStringList{"archive", "delete"}), (QList<B>{B::archive, B::delete_}));
    EXPECT_EQ(MailPreferences::decodeBottomActions(QStringList{"archive", "trash", "delete"}),
              (QList<B>{B::archive, B::delete_}));
    EXPECT_EQ(MailPreferences::decodeBottomActions(QStringList{"archive", "archive"}), fallback);
    EXPECT_EQ(MailPreferences::decodeBottomActions(QStringList{"quickReply", "star"}), fallback);
    EXPECT_EQ(MailPreferences::decodeBottomActions(QStringList{"star"}), fallback);
    EXPECT_EQ(MailPreferences::decodeBottomActions(std::nullopt), fallback);
    auto p = open();
    // The setter doesn't check the count: a single action is stored, although the decoder above
    // gives the fallback for it.
    p->setMessageBottomActions({B::star});
    EXPECT_EQ(defaults->stringArray("messageBottomActions"), QStringList{"star"});
}

TEST_F(PreferencesStoreTest, SwipeActionLists)
{
    using S = SwipeAction;
    const QList<S> fallback{S::read, S::star, S::none};
    struct Case {
        const char *stored;
        QList<S> expected;
    };
    // Empty parts are skipped, so "archive,,delete" puts delete second. Unknown parts hold their
    // place as none, so "archive,bogus,delete" keeps delete third. The result is then cut, or
    // filled up with none, to three entries.
    const Case cases[] = {
        {"archive", {S::archive, S::none, S::none}},
        {"archive,,delete", {S::archive, S::delete_, S::none}},
        {"Read,star", {S::none, S::star, S::none}},
        {"read,star,pin,archive", {S::read, S::star, S::pin}},
        {",,,", {S::none, S::none, S::none}},
        {"", fallback},
        {"archive,bogus,delete", {S::archive, S::none, S::delete_}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MailPreferences::decodeSwipeActions(QString::fromLatin1(c.stored), fallback), c.expected) << c.stored;
    EXPECT_EQ(MailPreferences::decodeSwipeActions(std::nullopt, fallback), fallback);

    auto p = open();
    // The short list is stored as given; the load is what fills it up to three.
    p->setSwipeLeft({S::delete_});
    EXPECT_EQ(defaults->string("swipeLeftActions"), QStringLiteral("delete"));
    EXPECT_EQ(open()->swipeLeft(), (QList<S>{S::delete_, S::none, S::none}));

    // An action that already has a place is swapped: star goes to place 0 and archive to place 1,
    // where star was. none may stand in several places, so it simply replaces what was there, and
    // so does an action that wasn't in the list.
    EXPECT_EQ(placeSwipeAction(S::star, 0, {S::archive, S::star, S::none}), (QList<S>{S::star, S::archive, S::none}));
    EXPECT_EQ(placeSwipeAction(S::none, 1, {S::archive, S::star, S::none}), (QList<S>{S::archive, S::none, S::none}));
    EXPECT_EQ(placeSwipeAction(S::delete_, 2, {S::archive, S::star, S::none}),
              (QList<S>{S::archive, S::star, S::delete_}));
}

TEST_F(PreferencesStoreTest, NotchButtonsNeedExactlyTwo)
{
    using N = NotchButton;
    const QList<N> fallback{N::read, N::archive};
    struct Case {
        const char *stored;
        QList<N> expected;
    };
    // Empty and unknown parts are both dropped before counting, unlike in swipe lists, and the
    // same button twice is allowed. Any count but two gives the fallback. "read, archive" fails
    // because parts aren't trimmed: " archive" is unknown, which leaves one.
    const Case cases[] = {
        {"archive,delete", {N::archive, N::delete_}},
        {"delete,,read", {N::delete_, N::read}},
        {"archive,bogus,read", {N::archive, N::read}},
        {"delete,delete", {N::delete_, N::delete_}},
        {"read", fallback},
        {"read,archive,delete", fallback},
        {"read, archive", fallback},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MailPreferences::decodeNotchButtons(QString::fromLatin1(c.stored)), c.expected) << c.stored;
    EXPECT_EQ(MailPreferences::decodeNotchButtons(std::nullopt), fallback);
}

TEST_F(PreferencesStoreTest, CustomShortcutsMergeNewActions)
{
    using A = ShortcutAction;
    const auto &builtIn = builtInShortcuts();
    // An old map (no action list) without `label`: it gains label's built-in shortcut.
    defaults->set("customShortcuts", json("{\"archive\":{\"key\":\"e\",\"modifiers\":0}}"));
    // No customShortcutActions is stored, so nothing says which actions the map was written with.
    // label and searchEverywhere then count as new and get their built-in shortcuts, while reply
    // without an entry counts as left unbound.
    auto merged = open()->customShortcuts();
    EXPECT_EQ(merged.at(A::archive), (KeyShortcut{"e", 0}));
    EXPECT_EQ(merged.at(A::label), builtIn.at(A::label));
    EXPECT_EQ(merged.count(A::searchEverywhere), 1u);
    EXPECT_EQ(merged.count(A::reply), 0u) << "known actions without an entry stay without";

    // Another action already holding label's combination keeps label unbound.
    defaults->set("customShortcuts", json("{\"archive\":{\"key\":\"l\",\"modifiers\":9}}"));
    EXPECT_EQ(open()->customShortcuts().count(A::label), 0u);

    // With the full list stored, nothing is merged.
    QStringList all;
    // The stored names say which actions existed when the map was written. With all of them
    // listed, a missing entry means "no shortcut" and must not be filled in.
    for (auto a : allCases<A>())
        all.append(rawValue(a));
    defaults->set("customShortcutActions", all);
    defaults->set("customShortcuts", json("{\"archive\":{\"key\":\"e\",\"modifiers\":0}}"));
    EXPECT_EQ(open()->customShortcuts().size(), 1u);

    // An action this version doesn't know (a later version's, or a slip) is
    // skipped: the user's other keys stay, also through the next write.
    defaults->set("customShortcuts",
                  json("{\"fly\":{\"key\":\"k\",\"modifiers\":0},\"archive\":{\"key\":\"e\",\"modifiers\":0}}"));
    {
        auto p = open();
        EXPECT_EQ(p->customShortcuts(), (ShortcutMap{{A::archive, KeyShortcut{"e", 0}}}));
        auto changed = p->customShortcuts();
        changed[A::reply] = KeyShortcut{"r", 0};
        p->setCustomShortcuts(changed);
    }
    EXPECT_EQ(open()->customShortcuts(),
              (ShortcutMap{{A::archive, KeyShortcut{"e", 0}}, {A::reply, KeyShortcut{"r", 0}}}));

    // A map that can't be read at all (a shortcut without its modifiers) falls back to the built-in one.
    defaults->set("customShortcuts", json("{\"archive\":{\"key\":\"e\"}}"));
    EXPECT_EQ(open()->customShortcuts(), builtIn);

    auto p = open();
    // An empty map is a choice of its own: stored as {} together with all 26 action names, it
    // loads as empty and isn't filled from the built-in shortcuts.
    p->setCustomShortcuts({});
    EXPECT_EQ(defaults->data("customShortcuts"), QByteArray("{}"));
    EXPECT_EQ(defaults->data(MailPreferences::unreadableKey("customShortcuts")), json("{\"archive\":{\"key\":\"e\"}}"))
        << "the user's unreadable map is kept aside, not overwritten";
    EXPECT_EQ(defaults->stringArray("customShortcutActions")->size(), 26);
    EXPECT_TRUE(open()->customShortcuts().empty());
}

TEST_F(PreferencesStoreTest, RemovingTheActiveWorkspaceClearsIt)
{
    auto p = open();
    const Workspace a{"a", "A", {"acct"}, {}, {}, {}}, b{"b", "B", {}, QStringLiteral("star"), {}, {}};
    p->setWorkspaces({a, b});
    p->setActiveWorkspaceID(QStringLiteral("b"));
    QSignalSpy changed(p.get(), &MailPreferences::settingChanged);
    // Only the order changes; b is still in the list, so it stays active.
    p->setWorkspaces({b, a});
    EXPECT_EQ(p->activeWorkspaceID(), QStringLiteral("b"));
    EXPECT_EQ(p->activeWorkspace(), b);
    // b is active and now gone. Its id has to be cleared with it, or activeWorkspaceID would name
    // a workspace that doesn't exist.
    p->setWorkspaces({a});
    EXPECT_EQ(p->activeWorkspaceID(), std::nullopt);
    EXPECT_FALSE(defaults->contains("activeWorkspaceID"));
    QStringList names;
    // The first name comes from the reordering; the removal gives the other two.
    for (const auto &args : changed)
        names.append(args.at(0).toString());
    // The clearing is part of the write-through, before the list's own change is announced.
    EXPECT_EQ(names, (QStringList{"workspaces", "activeWorkspaceID", "workspaces"}));
    EXPECT_EQ(open()->workspaces(), QList<Workspace>{a});
}

TEST_F(PreferencesStoreTest, UnreadableRecordsCostOnlyThemselves)
{
    // One workspace lacks its name: the others are kept, and the stored data
    // is copied aside before the next write replaces it.
    const QByteArray stored = json(R"([{"id":"a","name":"A","accountIDs":[]},{"id":"b","accountIDs":[]}])");
    defaults->set("workspaces", stored);
    // Not even an array, so no record can be rescued: the setting loads as empty, and its bytes
    // are kept aside on the next write like those of a partly readable one.
    defaults->set("smartFolders", json("not json"));
    auto p = open();
    ASSERT_EQ(p->workspaces().size(), 1);
    EXPECT_EQ(p->workspaces().first().id, QStringLiteral("a"));
    EXPECT_TRUE(p->smartFolders().isEmpty());
    EXPECT_EQ(defaults->data("workspaces"), stored) << "nothing is written at load";
    // Writing back the list just loaded already replaces the stored bytes, and workspace b with
    // them, so the copy is due even though no value has changed.
    p->setWorkspaces(p->workspaces());
    EXPECT_EQ(defaults->data("workspaces.unreadable"), stored);
    p->setSmartFolders({});
    EXPECT_EQ(defaults->data("smartFolders.unreadable"), json("not json"));
    // The copy is made once; a later write keeps the first copy.
    p->setWorkspaces({});
    // By now the setting held only the readable workspace; a second copy would have put that in
    // place of the original bytes.
    EXPECT_EQ(defaults->data("workspaces.unreadable"), stored);
}

TEST_F(PreferencesStoreTest, LabelSettingsThroughTheLabelStoreInterface)
{
    auto p = open();
    // The calls go through the interface, as code that knows only MailLabelsStorage would make
    // them, and must end in the same stored keys.
    MailLabelsStorage &storage = *p;
    EXPECT_EQ(storage.mailLabels(), std::nullopt);
    // This optional is written as a JSON null, whereas clearing startMailbox or
    // defaultSendingAccountID removes the key. It still loads as nullopt.
    storage.setMailLabels(std::nullopt);
    EXPECT_EQ(defaults->data("mailLabels"), QByteArray("null"));
    EXPECT_EQ(open()->mailLabels(), std::nullopt);
    MailLabel label{"L1", "Work/Projects", MailLabelTint::teal};
    storage.setMailLabels(QList<MailLabel>{label});
    // Labels are assigned by id and not by name, so renaming a label leaves this map valid.
    storage.setMailLabelAssignments({{"acct|<m@x>", {"L1"}}});
    MailLabelSync sync;
    sync.formerKeywords["$Quillbox_6f6c64"] = "L1";
    storage.setMailLabelSync(sync);
    auto again = open();
    EXPECT_EQ(again->mailLabels(), QList<MailLabel>{label});
    EXPECT_EQ(again->mailLabelAssignments().at("acct|<m@x>"), QStringList{"L1"});
    EXPECT_EQ(again->mailLabelSync(), sync);
}

TEST_F(PreferencesStoreTest, SmartCategoriesFollowTheOffList)
{
    auto p = open();
    // primary is on the off list and stays in the result all the same: it can't be switched off.
    // The new list replaces the one the migration made, so forums comes back while social goes.
    p->setSmartCategoriesOff({"primary", "social"});
    EXPECT_EQ(p->smartCategories(), (QList<MailCategory>{MailCategory::primary, MailCategory::updates,
                                                         MailCategory::promotions, MailCategory::forums}));
}

TEST_F(PreferencesStoreTest, DictionariesNeedStringValues)
{
    // One value of the wrong kind, the 3, costs the whole dictionary, unlike workspaces, where an
    // unreadable record costs only itself.
    defaults->set("senderMoveFolders", QVariantMap{{"a@x", "f1"}, {"b@x", 3}});
    defaults->set("chosenRoleFolders", QVariantMap{{"acct|inbox", "f2"}});
    defaults->set("sidebarOrder", QVariantMap{{"labels", QVariantList{"x", "y"}}});
    auto p = open();
    EXPECT_TRUE(p->senderMoveFolders().empty());
    EXPECT_EQ(p->chosenRoleFolders().at("acct|inbox"), QStringLiteral("f2"));
    EXPECT_EQ(p->sidebarOrder().at("labels"), (QStringList{"x", "y"}));
    p->setSidebarOrder({{"accounts", {"b", "a"}}});
    EXPECT_EQ(open()->sidebarOrder().at("accounts"), (QStringList{"b", "a"}));
}

} // namespace

namespace {

TEST_F(PreferencesStoreTest, AccountsSurviveOneUnreadableAccount)
{
    MailAccount good;
    good.id = "A1";
    good.name = "Ann";
    good.address = "ann@example.com";
    good.server = {"imap.example.com", 993, MailAccount::Security::tls, "ann"};
    // Made from a valid account and then stripped of its server, so the missing field is what
    // makes this one unreadable.
    QJsonObject broken = good.toJson();
    broken.insert("id", "A2");
    broken.remove("server");
    const QByteArray stored = json::serialize(QJsonArray{good.toJson(), broken});
    defaults->set("mailAccounts", stored);
    auto p = open();
    ASSERT_EQ(p->mailAccounts().size(), 1);
    EXPECT_EQ(p->mailAccounts().first(), good);
    MailAccount second = good;
    second.id = "A3";
    p->setMailAccounts({good, second});
    // The write has replaced the array that still held A2, so this copy is the only place where
    // that account's data remains.
    EXPECT_EQ(defaults->data(MailPreferences::unreadableKey("mailAccounts")), stored);
    EXPECT_EQ(open()->mailAccounts().size(), 2);
}

TEST_F(PreferencesStoreTest, NewMailMarksRoundTrip)
{
    auto p = open();
    p->setNewMailMarks({{"acct|INBOX", NewMailMark{7, 42}}});
    EXPECT_EQ(open()->newMailMarks().at("acct|INBOX"), (NewMailMark{7, 42}));
    // A mark whose uidValidity is a text can't be read, and the map loads without it.
    defaults->set("newMailMarks", QByteArray(R"({"acct|INBOX": {"uidValidity": "x"}})"));
    EXPECT_TRUE(open()->newMailMarks().empty());
}

} // namespace

namespace {

TEST_F(PreferencesStoreTest, SettingsByName)
{
    auto p = open();
    // Pins the size of the settings table: adding or removing a setting has to change this number.
    EXPECT_EQ(p->settingNames().size(), 163);
    EXPECT_EQ(p->value("usesAI"), QVariant(true));
    EXPECT_EQ(p->value("markReadPolicy"), QVariant(QStringLiteral("whenSelected")));
    // value() gives lists as string lists, whatever form the file uses; this one is stored as
    // comma-separated text.
    EXPECT_EQ(p->value("swipeRight"), QVariant(QStringList{"read", "star", "none"}));
    // An invalid QVariant stands for an unset optional as well as for an unknown name, so value()
    // alone can't tell the two apart.
    EXPECT_FALSE(p->value("startMailbox").isValid());
    EXPECT_FALSE(p->value("noSuchSetting").isValid());

    EXPECT_TRUE(p->setValue("usesAI", false));
    EXPECT_FALSE(p->usesAI());
    // setValue() takes no text for a boolean, although compactMode shows that some switches are
    // read leniently at load. The result false is the caller's only sign that nothing was set.
    EXPECT_FALSE(p->setValue("usesAI", QStringLiteral("no"))) << "wrong kind";
    EXPECT_TRUE(p->setValue("markReadPolicy", QStringLiteral("manually")));
    EXPECT_EQ(p->markReadPolicy(), MarkReadPolicy::manually);
    EXPECT_FALSE(p->setValue("markReadPolicy", QStringLiteral("Manually")));
    EXPECT_TRUE(p->setValue("undoSendSeconds", 10));
    EXPECT_EQ(defaults->integerStrict("undoSendSeconds"), 10);
    EXPECT_TRUE(p->setValue("startMailbox", QStringLiteral("inbox")));
    // An invalid QVariant clears an optional, and its key goes with it.
    EXPECT_TRUE(p->setValue("startMailbox", QVariant()));
    EXPECT_FALSE(defaults->contains("startMailbox"));
    EXPECT_TRUE(p->setValue("vipSenders", QStringList{"a@x"}));
    EXPECT_EQ(p->vipSenders(), QStringList{"a@x"});
    // Record settings travel as a JSON value inside a QVariant. The array with a 1 in it is
    // refused as a whole and leaves the workspace set before in place.
    const QJsonArray workspaces{QJsonObject{{"id", "w"}, {"name", "W"}, {"accountIDs", QJsonArray{}}}};
    EXPECT_TRUE(p->setValue("workspaces", QVariant::fromValue(QJsonValue(workspaces))));
    EXPECT_EQ(p->workspaces().size(), 1);
    EXPECT_FALSE(p->setValue("workspaces", QVariant::fromValue(QJsonValue(QJsonArray{1}))));
    EXPECT_EQ(p->workspaces().size(), 1);
    EXPECT_FALSE(p->setValue("noSuchSetting", true));
}

} // namespace
