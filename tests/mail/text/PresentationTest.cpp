/*
 * Checks the steps between a stored message and what the user sees of it: quote blocks and links,
 * day headings, swipe actions, text size and dark mode, time zone names, saved pictures and
 * printed pages. Most checks pass values straight to static functions and compare the result.
 * Where the code needs surroundings, a fake swipe store, a fake HTTP client or a settings file in
 * a temporary folder takes their place, and a test changes these between calls to show which input
 * decides the outcome.
 */
#include "mail/model/MessageSwipe.h"
#include "mail/text/MessageDarkModes.h"
#include "mail/text/MessageTextSize.h"
#include "mail/text/PlainTextBody.h"
#include "mail/text/PrintLayout.h"
#include "mail/text/SavedPicture.h"
#include "mail/text/ThreadLayout.h"
#include "mail/text/WindowsZones.h"

#include "platform/network/HTTPClient.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace qb;
using qb::test::u8;

// ---- plain-text bodies ----

TEST(PlainTextBodyTest, BlocksOfEqualQuoteDepth)
{
    using B = PlainTextBody::Block;
    struct Case {
        const char *text;
        QList<B> blocks;
    };
    // One space after each > belongs to the marker, so ">  z" keeps one space, and a > that does
    // not open the line is text. Blank lines at the edges of a quote are dropped, while those
    // inside it stay: the fourth row gives "b", an empty line and "c". A quote with nothing but
    // blank lines gives no block, yet an empty text gives one empty block.
    const QList<Case> cases = {
        {"a\n> b\n> c\nd", {{0, "a"}, {1, "b\nc"}, {0, "d"}}},
        {"> > x\n>>y\n>  z", {{2, "x\ny"}, {1, " z"}}},
        {">\n> \n>", {}},
        {"> \n> b\n>\n> c\n>", {{1, "b\n\nc"}}},
        {"> a\n\n> b", {{1, "a"}, {0, ""}, {1, "b"}}},
        {"", {{0, ""}}},
        {" > not quoted", {{0, " > not quoted"}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PlainTextBody::blocks(u8(c.text)), c.blocks) << c.text;
    // Turning the blocks back into text restores the markers, here giving the input again.
    EXPECT_EQ(PlainTextBody::quotedText(PlainTextBody::blocks(u8("> one\n> two"))), u8("> one\n> two"));
    // The block's text ends in a newline, so it has an empty second line, which gets the markers
    // too, with their trailing space.
    EXPECT_EQ(PlainTextBody::quotedText({{2, "x\n"}, {0, "y"}}), u8("> > x\n> > \ny"));
}

TEST(PlainTextBodyTest, LinksAreDetected)
{
    const auto text = PlainTextBody::linkified(u8("Go to https://x.org/a_(b). Or www.y.org, or write ann@z.org!"));
    const auto links = text.links();
    ASSERT_EQ(links.size(), 3);
    // The closing bracket belongs to the address because it has a partner inside it; the full stop
    // after it does not.
    EXPECT_EQ(links[0].text, u8("https://x.org/a_(b)"));
    // An address without a scheme gets https, while the text shown stays as written.
    EXPECT_EQ(links[1].link, QUrl(u8("https://www.y.org")));
    EXPECT_EQ(links[2].link, QUrl(u8("mailto:ann@z.org")));
    EXPECT_EQ(text.plainText(), u8("Go to https://x.org/a_(b). Or www.y.org, or write ann@z.org!"));
    // The text is escaped even when there is no link in it.
    EXPECT_EQ(PlainTextBody::linkified(u8("<b> & no links")).toHtml(), u8("&lt;b&gt; &amp; no links"));
    // A mail address's own part is at most 64 characters, whole: never the tail of a longer run.
    const QString local64 = QString(64, u'a'), local65 = QString(65, u'a');
    EXPECT_EQ(PlainTextBody::linkified(local64 + u8("@z.org")).links().value(0).link, QUrl(u8("mailto:") + local64 + u8("@z.org")));
    EXPECT_TRUE(PlainTextBody::linkified(local65 + u8("@z.org")).links().isEmpty());
    // A very long run without an @ must not keep the address after it from being found.
    EXPECT_EQ(PlainTextBody::linkified(QString(200000, u'x') + u8(" ann@z.org")).links().size(), 1);
}

// ---- conversation rows ----

TEST(ThreadLayoutTest, DayHeadingsAndGroups)
{
    // A fixed zone keeps the day borders the same on every machine.
    const QTimeZone berlin("Europe/Berlin");
    auto at = [&](int day, int hour, int minute = 0) {
        return Date::fromDateTime(QDateTime(QDate(2024, 6, day), QTime(hour, minute), berlin));
    };
    QStringList asked;
    // Records each question, so the test can see which messages were asked about and in what
    // order. Only "c" counts as open.
    auto open = [&](const QString &id) {
        asked << id;
        return id == "c";
    };
    EXPECT_TRUE(ThreadLayout::rows({}, open, berlin).isEmpty());

    // One heading and three messages make four rows. In an Entry the first flag is the answer from
    // open, the second marks the first message under a heading and the third the last one.
    const auto same = ThreadLayout::rows({{"a", at(3, 9)}, {"b", at(3, 12)}, {"c", at(3, 18)}}, open, berlin);
    ASSERT_EQ(same.size(), 4);
    EXPECT_TRUE(same[0].isDay());
    EXPECT_EQ(same[1].entry(), (ThreadLayout::Entry{"a", false, true, false}));
    EXPECT_EQ(same[2].entry(), (ThreadLayout::Entry{"b", false, false, false}));
    EXPECT_EQ(same[3].entry(), (ThreadLayout::Entry{"c", true, false, true}));
    // The list still holds only this call's questions, one per message in order. It keeps growing
    // with later calls, so this check has to come before them.
    EXPECT_EQ(asked, (QStringList{"a", "b", "c"}));

    // Messages keep the order given, and a heading is added whenever the day changes, not once per
    // day. Days 3, 4 and 3 give three headings and three messages.
    const auto hop = ThreadLayout::rows({{"m1", at(3, 9)}, {"t", at(4, 9)}, {"m2", at(3, 10)}}, open, berlin);
    EXPECT_EQ(hop.size(), 6);
    // Both headings stand for 3 June and have the same id, so ids are not unique within the rows.
    EXPECT_EQ(hop[0].id(), hop[4].id());
    EXPECT_EQ(hop[1].entry(), (ThreadLayout::Entry{"m1", false, true, true}));

    // The two messages are one minute apart, but midnight in Berlin lies between them, so each
    // gets its own heading.
    const auto midnight = ThreadLayout::rows({{"x", at(3, 23, 59)}, {"y", at(4, 0, 0)}}, open, berlin);
    EXPECT_EQ(midnight.size(), 4);
    // The heading's date is the start of the day in the given zone, not the time of its first
    // message.
    EXPECT_EQ(midnight[0].day(), Date::fromDateTime(QDateTime(QDate(2024, 6, 3), QTime(0, 0), berlin)));
    EXPECT_EQ(midnight[0].id(), u8("day 739058400.0"));
    EXPECT_EQ(midnight[1].id(), u8("x"));
    EXPECT_EQ(ThreadLayout::shortestDecimal(0.5), u8("0.5"));
}

// ---- swipe actions ----

namespace {

// Answers from plain collections that the tests fill and change between calls. What folder a
// message lies in and whether an account has a folder of some role are separate answers, so a test
// can set one without the other.
class FakeSwipeStore : public MessageSwipe::Store {
public:
    QHash<QString, MessageSwipe::FolderRole> folders;
    QSet<QPair<int, QString>> roleFolders;
    QSet<QString> own{"me@x.org"};
    QSet<QString> pins;
    bool marking = true;
    QSet<QString> needing;

    std::optional<MessageSwipe::FolderRole> folderRole(const QString &id) const override
    {
        // A folder not entered has no role. Without this check value() would return a default-made
        // role for it.
        if (!folders.contains(id))
            return std::nullopt;
        return folders.value(id);
    }
    bool hasRoleFolder(MessageSwipe::FolderRole role, const QString &account) const override
    {
        // The role is kept as its number, so tests must enter the pair with the same int cast and
        // account.
        return roleFolders.contains({int(role), account});
    }
    QSet<QString> ownAddresses() const override { return own; }
    bool isPinned(const QString &key) const override { return pins.contains(key); }
    bool isMarkingNeedsReply() const override { return marking; }
    bool needsReply(const MessageSwipe::Message &m) const override { return needing.contains(m.id); }
};

// The default sender is someone else and the default account is "acc", the account that the role
// folders and pin keys in the tests use.
MessageSwipe::Message msg(const QString &id, const QString &folder, const QString &from = "ann@y.org",
                          const QString &account = "acc")
{
    MessageSwipe::Message m;
    m.id = id;
    m.accountID = account;
    m.folderID = folder;
    m.senderAddress = from;
    return m;
}

} // namespace

// A row is built from one or more messages and the store, then the user's settings are turned into
// the actions that fit it. The order of the settings is kept, a setting given twice yields its
// action once, and one that does not fit or is none yields nothing.
TEST(MessageSwipeTest, SettingsBecomeActionsByWhatTheRowAllows)
{
    using S = MessageSwipe::Setting;
    using A = MessageSwipe::Action;
    using R = MessageSwipe::FolderRole;
    FakeSwipeStore store;
    store.folders = {{"in", R::inbox}, {"tr", R::trash}, {"ar", R::archive}, {"se", R::sent}};
    // Only spam is entered for the account. The folder "ar" has the archive role, but that alone
    // does not give the account an archive to move to.
    store.roleFolders = {{int(R::spam), "acc"}};

    auto read = msg("1", "in");
    read.isFlagged = true;
    auto unread = msg("2", "in");
    unread.isUnread = true;
    // One unread message is enough for the row to offer read; the row below holds only a read
    // message and offers unread.
    EXPECT_EQ(MessageSwipe::actionsForSettings({S::read}, MessageSwipe::makeRow({read, unread}, store, true)),
              QList<A>{A::read});
    EXPECT_EQ(MessageSwipe::actionsForSettings({S::read, S::star}, MessageSwipe::makeRow({read}, store, true)),
              (QList<A>{A::unread, A::unstar}));

    // Deleting for good is offered only when every message of the row lies in the trash. With one
    // still in the inbox, as in the next check, it is the ordinary delete.
    EXPECT_EQ(MessageSwipe::actionsForSettings({S::delete_}, MessageSwipe::makeRow({msg("t", "tr")}, store, true)),
              QList<A>{A::deleteForGood});
    EXPECT_EQ(MessageSwipe::actionsForSettings({S::delete_},
                                               MessageSwipe::makeRow({msg("t", "tr"), msg("i", "in")}, store, true)),
              QList<A>{A::delete_});
    // no archive folder, or everything archived already: no archive
    EXPECT_EQ(MessageSwipe::actionsForSettings({S::star, S::star, S::archive, S::none},
                                               MessageSwipe::makeRow({msg("i", "in")}, store, true)),
              QList<A>{A::star});
    // With an archive folder present, the empty result below can only come from the message lying
    // in the archive already.
    store.roleFolders.insert({int(R::archive), "acc"});
    EXPECT_EQ(MessageSwipe::actionsForSettings({S::archive}, MessageSwipe::makeRow({msg("a", "ar")}, store, true)),
              QList<A>{});
    EXPECT_EQ(MessageSwipe::actionsForSettings({S::archive, S::spam, S::move, S::snooze, S::reminder},
                                               MessageSwipe::makeRow({msg("i", "in")}, store, true)),
              (QList<A>{A::archive, A::spam, A::move, A::snooze, A::reminder}));
    // Two accounts in one row rule out move, since the folders to choose from belong to one
    // account.
    EXPECT_EQ(MessageSwipe::actionsForSettings(
                  {S::move}, MessageSwipe::makeRow({msg("i", "in"), msg("j", "in", "b@y.org", "other")}, store, true)),
              QList<A>{});

    // pins are keyed by account and Message-ID (or id)
    auto pinned = msg("p", "in");
    pinned.messageID = "<m@x>";
    // The key holds the Message-ID and not the id "p", so unpin shows that the Message-ID is
    // preferred where there is one.
    store.pins = {"acc|<m@x>"};
    EXPECT_EQ(MessageSwipe::actionsForSettings({S::pin}, MessageSwipe::makeRow({pinned}, store, true)),
              QList<A>{A::unpin});

    // needs reply: table rows only, messages from others only
    store.needing = {"n"};
    // The last argument of makeRow says whether this is a table row. Message "n" already needs a
    // reply, so the action offered is the one that clears the mark; "o" below gets the one that
    // sets it.
    EXPECT_EQ(MessageSwipe::actionsForSettings({S::needsReply}, MessageSwipe::makeRow({msg("n", "in")}, store, true)),
              QList<A>{A::replied});
    EXPECT_EQ(MessageSwipe::actionsForSettings({S::needsReply}, MessageSwipe::makeRow({msg("o", "in")}, store, true)),
              QList<A>{A::needsReply});
    EXPECT_EQ(MessageSwipe::actionsForSettings({S::needsReply}, MessageSwipe::makeRow({msg("n", "in")}, store, false)),
              QList<A>{});
    // The store has the own address in lower case, so the comparison must ignore case.
    EXPECT_FALSE(MessageSwipe::makeRow({msg("m", "in", "ME@x.org")}, store, true).canMarkNeedsReply);
    store.marking = false;
    // Message "n" is still listed as needing a reply and the row is a table row, so only the
    // switch turned off above can give this result.
    EXPECT_FALSE(MessageSwipe::makeRow({msg("n", "in")}, store, true).canMarkNeedsReply);
}

TEST(MessageSwipeTest, LooksAndSenders)
{
    using A = MessageSwipe::Action;
    EXPECT_EQ(MessageSwipe::look(A::read).title, u8("Read"));
    EXPECT_EQ(MessageSwipe::look(A::unpin).icon, u8("pin-off"));
    EXPECT_EQ(MessageSwipe::look(A::deleteForGood).tint, 0xF43F5Eu);
    EXPECT_EQ(MessageSwipe::look(A::replied).title, u8("Done"));
    EXPECT_EQ(MessageSwipe::actionFromRawValue(u"deleteForGood"), A::deleteForGood);
    // The enumerator ends in an underscore because delete is a C++ keyword; the raw value has
    // none.
    EXPECT_EQ(MessageSwipe::rawValue(A::delete_), u8("delete"));
    EXPECT_EQ(MessageSwipe::settingFromRawValue(u"needsReply"), MessageSwipe::Setting::needsReply);
    // Raw values are matched with their case, so the title "Read" is not taken for the value
    // "read".
    EXPECT_EQ(MessageSwipe::actionFromRawValue(u"Read"), std::nullopt);

    FakeSwipeStore store;
    store.folders = {{"se", MessageSwipe::FolderRole::sent}};
    // Spellings that differ only in case count as one sender.
    EXPECT_EQ(MessageSwipe::soleOtherSender({msg("1", "in", "Ann@y.org"), msg("2", "in", "ann@Y.org"),
                                             msg("3", "in", "ann@y.org")},
                                            std::nullopt, store),
              u8("ann@y.org"));
    // Own messages are passed over, which leaves one other sender.
    EXPECT_EQ(MessageSwipe::soleOtherSender({msg("1", "in", "me@x.org"), msg("2", "in", "bob@y.org")}, std::nullopt,
                                            store),
              u8("bob@y.org"));
    // A message in the sent folder is passed over because of its folder, even though its sender is
    // not an own address.
    EXPECT_EQ(MessageSwipe::soleOtherSender({msg("1", "in", "bob@y.org"), msg("2", "se", "carl@y.org")}, std::nullopt,
                                            store),
              u8("bob@y.org"));
    // Two different senders give no answer rather than the first of them.
    EXPECT_EQ(MessageSwipe::soleOtherSender({msg("1", "in", "bob@y.org"), msg("2", "in", "carl@y.org")}, std::nullopt,
                                            store),
              std::nullopt);
    // A message given as the second argument decides alone; the sender in the list is not used.
    EXPECT_EQ(MessageSwipe::soleOtherSender({msg("1", "in", "bob@y.org")}, msg("2", "in", "carl@y.org"), store),
              u8("carl@y.org"));
}

// ---- text size, dark-mode choices ----

class SettingsBackedTest : public test::TempPathsTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because the settings file is placed below its root().
        TempPathsTest::SetUp();
        m_defaults = std::make_unique<UserDefaults>(QDir(root()).filePath("defaults.json"));
    }
    void TearDown() override
    {
        // The reverse order of SetUp: the settings object is gone before the base class takes down
        // the folder its file lies in.
        m_defaults.reset();
        TempPathsTest::TearDown();
    }
    std::unique_ptr<UserDefaults> m_defaults;
};

TEST(MessageTextSizeTest, StepsUpAndDown)
{
    // The steps are 1, 1.15, 1.3, 1.5, 1.75 and 2. A value between two steps goes to the next one,
    // so 1.4 becomes 1.5, and values outside the range land on its nearest end. 1.1499999 counts
    // as 1.15 and goes on to 1.3; otherwise a press would make no visible change.
    const std::pair<double, double> up[] = {{1.0, 1.15}, {1.15, 1.3}, {1.75, 2.0}, {2.0, 2.0}, {1.4, 1.5},
                                            {2.5, 2.0},  {0.8, 1.0},  {1.1499999, 1.3}};
    for (const auto &[from, to] : up)
        EXPECT_DOUBLE_EQ(MessageTextSize::stepUp(from), to) << from;
    // Stepping down never goes below 1, so 0.8 is raised to 1, and 2.5 comes down to 2 before
    // anything smaller.
    const std::pair<double, double> down[] = {{1.3, 1.15}, {1.15, 1.0}, {1.0, 1.0}, {1.4, 1.3}, {2.5, 2.0}, {0.8, 1.0}};
    for (const auto &[from, to] : down)
        EXPECT_DOUBLE_EQ(MessageTextSize::stepDown(from), to) << from;
    using C = MessageTextSize::Command;
    // A command is disabled where it would change nothing: bigger at the top step, smaller at the
    // bottom one and actual size at exactly 1.
    EXPECT_TRUE(MessageTextSize::isDisabled(C::bigger, 2.0));
    EXPECT_FALSE(MessageTextSize::isDisabled(C::bigger, 1.75));
    EXPECT_TRUE(MessageTextSize::isDisabled(C::smaller, 1.0));
    EXPECT_TRUE(MessageTextSize::isDisabled(C::actualSize, 1.0));
    EXPECT_FALSE(MessageTextSize::isDisabled(C::actualSize, 1.15));
    EXPECT_EQ(MessageTextSize::shortcuts(C::bigger).size(), 2);
    EXPECT_TRUE(MessageTextSize::shortcuts(C::actualSize).isEmpty());
}

TEST_F(SettingsBackedTest, TextSizeCommandsStoreTheScale)
{
    using C = MessageTextSize::Command;
    // Nothing has been stored yet, so this is the default.
    EXPECT_DOUBLE_EQ(MessageTextSize::scale(*m_defaults), 1.0);
    MessageTextSize::run(C::bigger, *m_defaults);
    EXPECT_DOUBLE_EQ(MessageTextSize::scale(*m_defaults), 1.15);
    m_defaults->set("messageTextScale", 1.63);
    MessageTextSize::run(C::actualSize, *m_defaults);
    // The stored value is read directly, because scale() gives 1 for a missing key as well and
    // could not show that the command writes it.
    EXPECT_EQ(m_defaults->object("messageTextScale"), QVariant(1.0));
}

TEST_F(SettingsBackedTest, DarkModeChoicesPerMessage)
{
    MessageDarkModes modes(*m_defaults);
    using M = MailHTML::DarkMode;
    EXPECT_EQ(modes.defaultMode(), M::automatic);
    m_defaults->set("messagesInDarkMode", QStringLiteral("Dark"));
    // The stored word is matched with its case: "Dark" is not known and leaves the mode automatic,
    // while "light" further down is taken.
    EXPECT_EQ(modes.defaultMode(), M::automatic);
    // The button names what a press would do, not the present state. While the mode is automatic
    // it offers the light background.
    EXPECT_EQ(MessageLookButton::title(modes.effectiveMode("m")), u8("Show with Light Background"));
    EXPECT_EQ(MessageLookButton::iconName(modes.effectiveMode("m")), u8("sun-03"));

    QSignalSpy changed(&modes, &MessageDarkModes::chosenChanged);
    // The first press goes from automatic to light, the second to dark. Each press stores a choice
    // for this message alone.
    MessageLookButton::press(modes, "m");
    EXPECT_EQ(modes.chosen().value("m"), M::light);
    EXPECT_EQ(MessageLookButton::title(modes.effectiveMode("m")), u8("Show in Dark"));
    EXPECT_EQ(MessageLookButton::iconName(modes.effectiveMode("m")), u8("moon-02"));
    MessageLookButton::press(modes, "m");
    EXPECT_EQ(modes.chosen().value("m"), M::dark);
    EXPECT_EQ(changed.size(), 2);
    // Setting the same choices again is no change, so the signal count stays at two.
    modes.setChosen(modes.chosen());
    EXPECT_EQ(changed.size(), 2);

    m_defaults->set("messagesInDarkMode", QStringLiteral("light"));
    // A new default is picked up without making the object again, and it applies to messages
    // without a choice of their own; "m" keeps dark.
    EXPECT_EQ(modes.effectiveMode("other"), M::light);
    EXPECT_EQ(MessageLookButton::title(modes.effectiveMode("other")), u8("Show in Dark"));
    EXPECT_EQ(modes.effectiveMode("m"), M::dark);
    // Both arguments have to be true for the button to appear.
    EXPECT_FALSE(MessageLookButton::isShown(false, true));
    EXPECT_FALSE(MessageLookButton::isShown(true, false));
    EXPECT_TRUE(MessageLookButton::isShown(true, true));
}

// ---- windows zones ----

TEST(WindowsZonesTest, TableAndLookup)
{
    // The count is exact, so adding or removing a table entry means changing this number too.
    EXPECT_EQ(windowsZoneTable().size(), 145);
    // Spaces and tabs around the name are ignored, but its case is not, as the next check shows.
    EXPECT_EQ(ianaZoneForWindowsName(u8(" Pacific Standard Time\t")), u8("America/Los_Angeles"));
    EXPECT_EQ(ianaZoneForWindowsName(u8("pacific standard time")), std::nullopt);
    // The whole name is looked up: with the 2 at its end this is an entry of its own, with another
    // zone than the name without it.
    EXPECT_EQ(ianaZoneForWindowsName(u8("Mexico Standard Time 2")), u8("America/Chihuahua"));
    EXPECT_EQ(ianaZoneForWindowsName(u8("Mexico Standard Time")), u8("America/Mexico_City"));
    // A name that is already an IANA zone is not passed through; a caller has to deal with that
    // case itself.
    EXPECT_EQ(ianaZoneForWindowsName(u8("Europe/Berlin")), std::nullopt);
    // Each zone in the table must be known to the time zone data that Qt uses on the machine
    // running the test.
    for (auto it = windowsZoneTable().cbegin(); it != windowsZoneTable().cend(); ++it)
        EXPECT_TRUE(QTimeZone(it.value().toUtf8()).isValid()) << it.value().toStdString();
}

// ---- saving pictures ----

namespace {

// Answers each request with a copy of the same prepared response and never touches the network. A
// test sets the answer before it calls load, and it stays in force until replaced.
class FakeHTTP : public HTTPClient {
public:
    HTTPResponse answer;
    QUrl asked;
    QCoro::Task<HTTPResponse> send(HTTPRequest request) override
    {
        asked = request.request.url();
        co_return answer;
    }
};

} // namespace

TEST_F(SettingsBackedTest, SavedPictureNamesAndFolders)
{
    // The extension comes from the media type alone, so it is found with or without base64 and
    // even when no data follows. The type jpeg gives jpg.
    EXPECT_EQ(SavedPicture::fileExtension(QUrl("data:image/png;base64,AAAA")), u8("png"));
    EXPECT_EQ(SavedPicture::fileExtension(QUrl("data:image/jpeg,xyz")), u8("jpg"));
    EXPECT_EQ(SavedPicture::fileExtension(QUrl("data:image/gif")), u8("gif"));
    // Only pictures: no type, other types and SVG are refused.
    EXPECT_EQ(SavedPicture::fileExtension(QUrl("data:,hello")), std::nullopt);
    EXPECT_EQ(SavedPicture::fileExtension(QUrl("data:text/html;base64,PGI+")), std::nullopt);
    EXPECT_EQ(SavedPicture::fileExtension(QUrl("data:application/x-desktop,x")), std::nullopt);
    EXPECT_EQ(SavedPicture::fileExtension(QUrl("data:image/svg+xml,<svg/>")), std::nullopt);
    // Being under image/ is not enough: a type that is not known has no extension and is refused.
    EXPECT_EQ(SavedPicture::fileExtension(QUrl("data:image/x-no-such-thing,x")), std::nullopt);

    const auto opened = SavedPicture::fileNameForOpening(QUrl("data:image/png;base64,AAAA"));
    ASSERT_TRUE(opened);
    // The name carries eight hex digits between "Image" and the extension; the pattern is
    // anchored, so nothing else may stand around them.
    EXPECT_TRUE(QRegularExpression("^Image [0-9a-f]{8}\\.png$").match(*opened).hasMatch()) << opened->toStdString();
    EXPECT_EQ(SavedPicture::fileNameForOpening(QUrl("data:text/html,x")), std::nullopt);

    const QString folder = SavedPicture::folder();
    // The folder exists as soon as folder() returns, and a second call gives the same path.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(folder.startsWith(root()));
    EXPECT_EQ(SavedPicture::folder(), folder);
    // Other users of the machine must not be able to read the saved pictures.
    EXPECT_EQ(QFileInfo(folder).permissions() & QFileDevice::ReadOther, 0);
    // A link put where the folder stands is refused, not written through.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QFile::link(root(), folder));
    EXPECT_THROW(SavedPicture::folder(), Error);
    // This removes only the link. The folder it points to is the test's own root, which is still
    // needed.
    QFile::remove(folder);

    FakeHTTP http;
    // The scheme is accepted in capitals. A data address holds no file name, so the name is made
    // from "Image" and the extension.
    const auto data = test::runTask(SavedPicture::load(QUrl("DATA:image/png;base64,QUJD"), http, true));
    EXPECT_EQ(data.data, QByteArray("ABC"));
    EXPECT_EQ(data.name, u8("Image.png"));
    EXPECT_THROW(test::runTask(SavedPicture::load(QUrl("data:text/html,<script>x</script>"), http, true)),
                 SavedPicture::NotAPictureError);
    // Here the type is fine but the data is not base64. A lenient decoder would skip the bad
    // characters and leave an empty picture, so this has to be an error.
    EXPECT_THROW(test::runTask(SavedPicture::load(QUrl("data:image/png;base64,@@"), http, true)), Error);

    http.answer = {QByteArray("GIF89a"), 200};
    // A blocked message's picture is never fetched, and no scheme but the web's is.
    EXPECT_THROW(test::runTask(SavedPicture::load(QUrl("https://x.org/pics/dog.gif"), http, false)),
                 SavedPicture::NotAPictureError);
    EXPECT_THROW(test::runTask(SavedPicture::load(QUrl("file:///etc/passwd"), http, true)),
                 SavedPicture::NotAPictureError);
    const auto down = test::runTask(SavedPicture::load(QUrl("https://x.org/pics/dog.gif?s=1"), http, true));
    EXPECT_EQ(down.data, QByteArray("GIF89a"));
    // The query is not part of the name.
    EXPECT_EQ(down.name, u8("dog.gif"));
    // The server's own name comes first, made safe; the address's when it gives none.
    struct Named {
        // A UTF-8 filename* wins over filename, while one in ISO-8859-1 is not used. A missing or
        // empty name falls back to the address, which gives dog.gif. In "../../evil.gif" each
        // slash becomes an underscore, so the result cannot lead into another folder.
        const char *disposition;
        const char *name;
    };
    for (const Named &c : {Named{"inline; filename=\"Team photo.jpg\"", "Team photo.jpg"},
                           Named{"attachment; filename=\"x.jpg\"; filename*=UTF-8''Gr%C3%BC%C3%9Fe.jpg", "Grüße.jpg"},
                           Named{"attachment; filename=\"../../evil.gif\"", ".._.._evil.gif"},
                           Named{"attachment; filename*=ISO-8859-1''caf%E9.gif", "dog.gif"},
                           Named{"inline", "dog.gif"}, Named{"attachment; filename=\"\"", "dog.gif"}}) {
        http.answer = {QByteArray("GIF89a"), 200, {{"content-disposition", c.disposition}}};
        EXPECT_EQ(test::runTask(SavedPicture::load(QUrl("https://x.org/pics/dog.gif"), http, true)).name, u8(c.name))
            << c.disposition;
    }
    // Drops the last row's header, so that the name below depends on the address only.
    http.answer = {QByteArray("GIF89a"), 200};
    // Slash, backslash and newline each become one underscore, while dots stay. A name that is
    // only ".." gives an empty string, since it would mean the parent folder.
    EXPECT_EQ(SavedPicture::safeFileName(u8("../a/b\\c\n")), u8(".._a_b_c_"));
    EXPECT_EQ(SavedPicture::safeFileName(u8("..")), QString());
    // The path has no last part, so the plain fallback is used, without an extension.
    EXPECT_EQ(test::runTask(SavedPicture::load(QUrl("https://x.org/"), http, true)).name, u8("Image"));
    http.answer = {QByteArray("nope"), 404};
    // The status decides: a 404 is an error even though the answer has a body.
    EXPECT_THROW(test::runTask(SavedPicture::load(QUrl("https://x.org/a.png"), http, true)), Error);
}

// ---- printing ----

namespace {

// Builds a message whose body counts as loaded. Without html the plain body is printed. The sender
// has quotes and angle brackets so that escaping shows, and the day can be varied to test the
// order in a conversation.
PrintLayout::Message printed(const QString &subject, const std::optional<QString> &html, const QString &body = {},
                             int day = 3)
{
    PrintLayout::Message m;
    m.subject = subject;
    m.from = u8("\"Smith, Ann\" <ann@x.org>");
    m.to = {u8("bob@y.org")};
    m.date = QDateTime(QDate(2024, 6, day), QTime(10, 0), QTimeZone::utc());
    m.body = body;
    m.html = html;
    m.isBodyLoaded = true;
    return m;
}

} // namespace

TEST(PrintLayoutTest, HeaderRows)
{
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    auto m = printed(QString(), std::nullopt, u8("a < b & c"));
    // The second argument asks for the subject heading; an empty subject then prints as "(No
    // Subject)". The comparison stops at the date cell, whose text depends on the locale.
    const QString head = PrintLayout::header(m, true, en);
    EXPECT_TRUE(head.startsWith(u8("<div class=\"quillbox-print-header\"><h1>(No Subject)</h1><table><tr><th>From</th>"
                                   "<td>\"Smith, Ann\" &lt;ann@x.org&gt;</td></tr><tr><th>To</th><td>bob@y.org</td></tr>"
                                   "<tr><th>Date</th><td>")))
        << head.toStdString();
    EXPECT_FALSE(head.contains(u8("<th>Cc</th>")));
    EXPECT_TRUE(head.endsWith(u8("</td></tr></table></div>")));
    // An empty value gives no row at all, which is why a message without Cc has no empty line for
    // it.
    EXPECT_EQ(PrintLayout::headerRow("X", QString()), QString());
    EXPECT_EQ(PrintLayout::addressLine({"a@b", "c <c@d>"}), u8("a@b, c <c@d>"));

    m.to.clear();
    const QString bare = PrintLayout::header(m, false, en);
    EXPECT_FALSE(bare.contains(u8("<h1>")));
    EXPECT_FALSE(bare.contains(u8("<th>To</th>")));
}

TEST(PrintLayoutTest, MessagePages)
{
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    // Of the two flags, the first blocks trackers and the second leaves quoted text out.
    const QString plain = PrintLayout::messagePage(printed("S", std::nullopt, u8("x <b> & y")), true, false, en);
    EXPECT_TRUE(plain.startsWith(u8("<!doctype html><html><head><meta charset=\"utf-8\">") + PrintLayout::kSecurityMeta
                                 + u8("<style>")));
    EXPECT_TRUE(plain.endsWith(u8("<div class=\"quillbox-print-text\">x &lt;b&gt; &amp; y</div></body></html>")));

    // The styles and policy go into the head, never into a <header> of the body.
    const QString html = u8("<html><body><header>Logo</header><p>Hi</p><script>x()</script>"
                            "<img src=\"https://t.example/p.gif\" width=1 height=1 onload=\"y()\"></body></html>");
    const QString page = PrintLayout::messagePage(printed("S", html), true, false, en);
    EXPECT_TRUE(page.startsWith(u8("<!doctype html><html><head><meta charset=\"utf-8\">") + PrintLayout::kSecurityMeta
                                + u8("<style>") + PrintLayout::kStyleSheet + u8("</style></head><body>")));
    EXPECT_TRUE(page.contains(u8("<body><div class=\"quillbox-print-header\"><h1>S</h1>")));
    // The script and the 1 by 1 image stood between the paragraph and the closing tag, so finding
    // those two side by side shows that both are gone.
    EXPECT_TRUE(page.contains(u8("<header>Logo</header><p>Hi</p></body>")));
    EXPECT_FALSE(page.contains(u8("<script")));
    EXPECT_FALSE(page.contains(u8("onload")));
    EXPECT_TRUE(PrintLayout::kSecurityMeta.contains(u8("script-src 'none'; object-src 'none'")));
    EXPECT_TRUE(PrintLayout::kSecurityMeta.contains(u8("img-src data: cid:")));

    const QString withHead = PrintLayout::messagePage(
        printed("S", u8("<html><head><title>t</title><style>.a{}</style></head><body class=\"b\">b")), false, false, en);
    // The message's own styles come before the print style sheet, so for rules of equal weight the
    // sheet wins. The title is dropped, the attributes of body are kept, and the tags the message
    // left open are closed.
    EXPECT_TRUE(withHead.startsWith(u8("<!doctype html><html><head><meta charset=\"utf-8\">") + PrintLayout::kSecurityMeta
                                    + u8("<style>.a{}</style><style>") + PrintLayout::kStyleSheet
                                    + u8("</style></head><body class=\"b\"><div class=\"quillbox-print-header\">")));
    EXPECT_TRUE(withHead.endsWith(u8("</table></div>b</body></html>")));
    EXPECT_FALSE(withHead.contains(u8("<title>")));
    // trackers stay unless blocked, our own tracking always goes
    const QString tracked = u8("<p>x</p><img src=\"https://t.example/p.gif\" width=1 height=1>"
                               "<img src=\"https://quillbox-track.app/t/o/1\">");
    const QString kept = PrintLayout::messagePage(printed("S", tracked), false, false, en);
    EXPECT_TRUE(kept.contains(u8("t.example")));
    EXPECT_FALSE(kept.contains(u8("quillbox-track")));
}

TEST(PrintLayoutTest, ThePolicyHeadsThePageWhereverTheMessagePutsItsHead)
{
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    // The head element stands after a paragraph, inside a style, inside a title and after the
    // body. Code that looked for the first "<head>" in the text would put the policy where a
    // browser does not apply it.
    const char *bodies[] = {
        "<p>first</p><head></head><img src=\"https://t.example/a.png\">",
        "<style>p{}<head></style><p>x</p>",
        "<title><head></title><body><p>x</p>",
        "<html><body><p>x</p></body><head></head></html>",
    };
    for (const char *body : bodies) {
        const QString page = PrintLayout::messagePage(printed("S", u8(body)), false, false, en);
        EXPECT_TRUE(page.startsWith(u8("<!doctype html><html><head><meta charset=\"utf-8\">") + PrintLayout::kSecurityMeta))
            << body;
        // Exactly one policy: the message's own head must not lead to a second copy.
        EXPECT_EQ(page.count(PrintLayout::kSecurityMeta), 1) << body;
        EXPECT_TRUE(page.endsWith(u8("</body></html>"))) << body;
    }
    // No style sheet comes from elsewhere: an @import or a link fetches nothing.
    EXPECT_TRUE(PrintLayout::kSecurityMeta.contains(u8("default-src 'none';")));
    EXPECT_TRUE(PrintLayout::kSecurityMeta.contains(u8("style-src 'unsafe-inline'")));
}

// The printed body is clean by itself, not only by the page's policy.
TEST(PrintLayoutTest, TheBodyRefusesWhatOnlyThePolicyStopped)
{
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    // The unwanted words are broken up by a character reference, a CSS comment or a CSS escape. A
    // search of the raw text would miss them, so the cleaning has to read them as a browser does.
    const QString html = u8(
        "<html><head><style>@import url(https://evil.example/a.css);.a{}</style></head><body>"
        "<img src=\"data:image/&#115;vg+xml;base64,PHN2Zz4=\"><p style=\"width:expr/**/ession(alert(1))\">x</p>"
        "<p style=\"background:url(j\\61vascript:alert(1))\">y</p><img srcset=\"a.png 1x, javascript:alert(2) 2x\">"
        "<style>@\\69mport 'https://evil.example/b.css';</style></body></html>");
    // Single and conversation pages are checked alike, so neither can skip the cleaning.
    for (const QString &page : {PrintLayout::messagePage(printed("S", html), false, false, en),
                                PrintLayout::conversationPage({printed("S", html), printed("T", html)}, false, en)}) {
        for (const char *left : {"evil.example", "&#115;vg", "ession(", "vascript"})
            EXPECT_FALSE(page.contains(u8(left))) << left;
        // Only the import is taken out, leaving a space; the rule after it is kept.
        EXPECT_TRUE(page.contains(u8("<style> .a{}</style>")));
        // Both paragraphs lose their style attribute, but their text stays.
        EXPECT_TRUE(page.contains(u8("<p>x</p><p>y</p>")));
    }
}

TEST(PrintLayoutTest, QuotesLeftOutWhenAsked)
{
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QString reply = u8("<div>Answer</div><div>On Mon, Ann wrote:</div><blockquote>old</blockquote>"
                             "<div class=\"gmail_quote\">older</div>");
    const QString without = PrintLayout::messagePage(printed("S", reply), true, true, en);
    EXPECT_TRUE(without.contains(u8("Answer")));
    // This rules out "older" as well, and with it both kinds of quote. The page also contains the
    // print style sheet, so a word like "bold" there would make this check fail.
    EXPECT_FALSE(without.contains(u8("old")));
    EXPECT_TRUE(PrintLayout::messagePage(printed("S", reply), true, false, en).contains(u8("older")));
    // all quote: printed whole
    const QString allQuote = u8("<blockquote type=\"cite\">only history</blockquote>");
    // Leaving the quote out would print an empty message, so here the flag has no effect.
    EXPECT_TRUE(PrintLayout::messagePage(printed("S", allQuote), true, true, en).contains(u8("only history")));
    const QString plain = PrintLayout::messagePage(printed("S", std::nullopt, u8("New\n> old")), true, true, en);
    // The newline before the quoted line goes too, so the text ends right after "New".
    EXPECT_TRUE(plain.contains(u8(">New</div>")));
}

TEST(PrintLayoutTest, ConversationPages)
{
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(PrintLayout::conversationPage({}, true, en), QString());
    const auto one = printed("Only", u8("<p>x</p><blockquote type=cite>kept</blockquote>"));
    // A conversation of one message is the same page as that message printed alone, with its
    // quotes kept, because no earlier message on the page repeats them.
    EXPECT_EQ(PrintLayout::conversationPage({one}, true, en), PrintLayout::messagePage(one, true, false, en));

    const auto later = printed("Re: First", u8("<html><head><style>.a{}</style></head><body><style>.in{}</style>"
                                               "<p>Second</p><blockquote type=cite>q</blockquote></body></html>"),
                               QString(), 5);
    const auto first = printed(QString(), std::nullopt, u8("First & plain"), 4);
    // The later message is passed first, so the page has to sort by date. The heading comes from
    // the oldest message, whose empty subject gives "(No Subject)" instead of "Re: First".
    const QString page = PrintLayout::conversationPage({later, first}, true, en);
    // Styles from a message's head move to the head of the page, before the print style sheet. A
    // style inside a body stays with its message, as checked below.
    EXPECT_TRUE(page.startsWith(u8("<!doctype html><html><head><meta charset=\"utf-8\">") + PrintLayout::kSecurityMeta
                                + u8("<style>.a{}</style><style>") + PrintLayout::kStyleSheet + u8("</style></head><body>")));
    EXPECT_TRUE(page.contains(u8("<h1>(No Subject)</h1></div><div class=\"quillbox-print-message\">")));
    EXPECT_LT(page.indexOf(u8("First &amp; plain")), page.indexOf(u8("Second")));
    EXPECT_TRUE(page.contains(u8("<div><style>.in{}</style><p>Second</p></div></div>")));
    // With several messages the quotes are left out, since the text they repeat is normally
    // printed above.
    EXPECT_FALSE(page.contains(u8(">q<")));
    // The subject is printed once for the whole conversation; the messages' own headers come
    // without it.
    EXPECT_EQ(page.count(u8("<h1>")), 1);
}
