/*
 * Runs a ContactBook over a real mail store, preferences and defaults kept in a temporary folder,
 * with a scripted address book where cards are needed. A test puts messages into the store or sets
 * cards, makes the book, then waits, because the book builds its contacts in passes that land
 * later through the event loop. The passes are numbered, so a test notes the last one started,
 * makes its changes and waits for a later one to be applied. Imports are run to their end as tasks
 * and judged by the state they leave. The names given to ContactNames outlive a book, so each
 * fixture test clears them when it ends.
 */
#include "ContactsFixtures.h"
#include "StoreContacts.h"
#include "contacts/ContactBook.h"
#include "contacts/ContactIndex.h"
#include "mail/text/ContactNames.h"
#include "contacts/ContactPictures.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/TellPacer.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// Stands in for the platform's address book: a test sets the status, cards or failure, and reads
// the counters to see what the book asked of it. It must outlive the book that is given its
// address.
class FakeAddressBook : public AddressBook {
public:
    Authorization status = Authorization::authorized;
    // The status that a request for access leads to. Left empty, a request is counted but the
    // status stays as it was.
    std::optional<Authorization> afterAsking;
    QList<AddressCard> cards;
    std::optional<QString> failure;
    // Mutable because readCards() is const, and atomic so that a read made on another thread is
    // counted properly.
    mutable std::atomic<int> reads{0};
    int asked = 0;
    int watched = 0;

    Authorization authorization() const override { return status; }
    QCoro::Task<Authorization> requestAccess() override
    {
        ++asked;
        if (afterAsking)
            status = *afterAsking;
        co_return status;
    }
    QList<AddressCard> readCards() const override
    {
        // Counted before the failure is thrown, so a read that fails shows up too.
        ++reads;
        if (failure)
            throw AddressBookError(*failure);
        return cards;
    }
    void watch() override { ++watched; }
};

// Gives real PNG bytes, encoded in memory, so that a card's picture can be decoded like any other
// image.
QByteArray picture()
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return out;
}

MailAccount account(const QString &id, const QString &address)
{
    MailAccount a;
    a.id = id;
    a.name = QStringLiteral("User ") + id;
    a.address = address;
    return a;
}

// Holds everything a book is built on. The members are declared in order of dependence, since
// preferences need the defaults, the store needs the preferences and the book needs all three.
class ContactBookTest : public TempPathsTest {
protected:
    void SetUp() override
    {
        TempPathsTest::SetUp();
        defaults = std::make_unique<UserDefaults>(QDir(root()).filePath("defaults.json"));
        prefs = std::make_unique<MailPreferences>(*defaults);
        store = std::make_unique<MailStore>(std::make_shared<InMemorySecretStore>(), prefs.get(), nullptr, nullptr);
        // Together with the two other zero delays of this fixture, this keeps the tests from
        // waiting out pauses meant for real use.
        store->tells().setQuietWindow(0);
        // The order matters: "acct" comes first and is therefore the fallback sender in the test
        // of new messages. Both addresses are the user's own and must not turn into contacts.
        store->directoryChanges().setAccounts({account("acct", "me@home.example"), account("acct2", "other@home.example")});
        store->directoryChanges().setFolders({MailFolder("in", "acct", "INBOX", MailFolder::Role::inbox, "INBOX"),
                           MailFolder("sent", "acct", "Sent", MailFolder::Role::sent, "Sent")});
        folder = QDir(root()).filePath("Contacts");
        // Set through the reference that a static function returns, so it applies to the class and
        // has to come before a book is made.
        ContactBook::startDelay() = std::chrono::milliseconds(0);
    }
    void TearDown() override
    {
        // The names are shared by the whole process; left in place they would show up in the next
        // test.
        ContactNames::setNames({});
        // The book holds on to the store, so it has to go first.
        book.reset();
        store.reset();
        TempPathsTest::TearDown();
    }
    // Stored settings are read when the book is made, so a test writes its defaults, and the
    // imported cards file, before calling this. A book that is already there lives until the new
    // one is complete; call book.reset() first if the two must not overlap.
    ContactBook &makeBook(AddressBook *addresses = nullptr)
    {
        book = std::make_unique<ContactBook>(*store, *prefs, *defaults, folder, std::nullopt, addresses);
        book->setChangeSettle(std::chrono::milliseconds(0));
        return *book;
    }
    // Adds the whole list in one change of the store, so that a list of any length is one change
    // and not one for each message.
    void put(const QList<MailMessage> &messages)
    {
        store->changeMessages({}, [&](StoredMessages &table) {
            for (const MailMessage &m : messages)
                table.append(m);
        });
    }
    // Waits until the passes started so far are applied. Right after makeBook() both counters may
    // still be at their starting values, which would satisfy the comparison at once; asking for at
    // least one started pass and for indexing to be over rules that out.
    bool waitForPass(ContactBook &b)
    {
        const qint64 started = b.passesStarted();
        return waitUntil([&] { return b.passApplied() >= started && b.passesStarted() > 0 && !b.isIndexing(); }, 10s);
    }
    // The next pass after now, however it was started.
    bool waitForNextPass(ContactBook &b, qint64 after)
    {
        // `after` is a pass number read from passesStarted() before the change was made. A pass
        // applied with a higher number started later and has therefore seen the change.
        return waitUntil([&] { return b.passApplied() > after; }, 10s);
    }

    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> prefs;
    std::unique_ptr<MailStore> store;
    std::unique_ptr<ContactBook> book;
    QString folder;
};

} // namespace

TEST_F(ContactBookTest, AnswersFromTheStoreUntilTheFirstPassThenFromItsContacts)
{
    // One message received and one sent: Ann becomes a contact as a sender, Bob as a recipient.
    // With Cleo's card below that makes three, as the user's own address is left out.
    put({mail("1", "Ann Lee <ann@x.org>", {"me@home.example"}, 10),
         mail("2", "me@home.example", {"Bob, \"Jr\" <bob@x.org>"}, 20, "sent")});
    ImportedContact card;
    card.id = "cleo@c.org";
    card.email = "cleo@c.org";
    card.name = "Cleo Card";
    // The cards file has to be in place before the book is made, or the first list would lack
    // Cleo.
    QDir().mkpath(folder);
    QFile f(QDir(folder).filePath("imported.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ImportedContact::encode({card}));
    f.close();

    LogCapture log;
    ContactBook &b = makeBook();
    // These checks come before anything has waited on the event loop, so the first pass can't have
    // been applied yet.
    EXPECT_TRUE(b.isIndexing());
    EXPECT_TRUE(b.contacts().isEmpty());
    EXPECT_EQ(b.suggestions("ann"), store->recipientSuggestions("ann")) << "the store answers while indexing";
    ASSERT_TRUE(waitForPass(b));
    EXPECT_EQ(b.contacts().size(), 3) << "the imported cards are part of the first list";
    // The comma and the quotes of the stored name are dropped, so that the text can stand in a
    // recipient field where commas separate people.
    EXPECT_EQ(b.suggestions("bo"), QStringList{"Bob Jr <bob@x.org>"});
    EXPECT_EQ(b.suggestions("cleo"), QStringList{"Cleo Card <cleo@c.org>"});
    EXPECT_TRUE(b.suggestions("me").isEmpty()) << "never the user's own address";
    EXPECT_EQ(b.contact("ann@x.org")->name, "Ann Lee");
    EXPECT_FALSE(b.contact("nobody@x.org"));
    EXPECT_FALSE(b.contact(std::nullopt));
    // Only the start of the line is matched, since the time that follows differs from run to run.
    EXPECT_EQ(log.count("contacts: 3 from 2 messages in "), 1);
}

TEST_F(ContactBookTest, ChangesFoldIntoOnePassAndOnlyRealChangesReplaceTheList)
{
    put({mail("1", "ann@x.org", {"me@home.example"}, 10)});
    ContactBook &b = makeBook();
    ASSERT_TRUE(waitForPass(b));
    // Long enough for the three changes below to gather, as each of them would otherwise be free
    // to start a pass.
    b.setRebuildDelay(std::chrono::milliseconds(50));
    // Taken once everything is settled; the pass numbers below are counted from here: before + 1
    // for the three changes, before + 2 for the unread flag, before + 3 for the recent recipients.
    const qint64 before = b.passesStarted();
    const quint64 version = b.version();
    QSignalSpy contactsChanged(&b, &ContactBook::contactsChanged);

    // Three changes before the event loop runs: one pass.
    put({mail("2", "bob@x.org", {"me@home.example"}, 20)});
    put({mail("3", "bob@x.org", {"me@home.example"}, 30)});
    store->changeMessages({}, [](StoredMessages &t) { t.remove(*t.slotOf("1")); });
    ASSERT_TRUE(waitForNextPass(b, before));
    EXPECT_EQ(b.passesStarted(), before + 1);
    EXPECT_EQ(contactsChanged.count(), 1);
    EXPECT_EQ(b.version(), version + 1);
    EXPECT_FALSE(b.contact("ann@x.org")) << "her only message went";
    EXPECT_EQ(b.contact("bob@x.org")->received, 2);

    // A change of what contacts are not made of leaves the list alone.
    store->changeMessages({}, [](StoredMessages &t) {
        // A pass still runs for this, but its contacts equal those already held, so neither the
        // signal nor the version moves.
        t.update(*t.slotOf("2"), [](MailMessageFields &f) { f.isUnread = !f.isUnread; });
    });
    ASSERT_TRUE(waitForNextPass(b, before + 1));
    EXPECT_EQ(contactsChanged.count(), 1);
    EXPECT_EQ(b.version(), version + 1);

    // Recent recipients are inputs too.
    prefs->setRecentRecipients({"Zed <zed@z.org>"});
    ASSERT_TRUE(waitForNextPass(b, before + 2));
    // Zed has no messages at all: being a recent recipient is enough to be a contact, and rank 0
    // is the first place in that list.
    EXPECT_EQ(b.contact("zed@z.org")->recentRank, 0);
}

TEST_F(ContactBookTest, ShownListIsRememberedUntilSomethingItReadsChanges)
{
    put({mail("1", "Ann <ann@x.org>", {"me@home.example"}, 10), mail("2", "Bea <bea@x.org>", {"me@home.example"}, 20)});
    ContactBook &b = makeBook();
    ASSERT_TRUE(waitForPass(b));
    const QList<Contact> first = b.shownContacts("");
    EXPECT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].id, "bea@x.org") << "frequent: equal counts, the later first";
    // The list for "" was just remembered in the other order, so this shows that the sort is part
    // of what the memory depends on.
    b.setSort(ContactSort::name);
    EXPECT_EQ(b.shownContacts("")[0].id, "ann@x.org");
    EXPECT_EQ(defaults->string("contactSort"), "name");
    b.setLabel("  family ", true, {"bea@x.org"});
    // Neither name nor address contains "fam"; Bea is found by her label alone, which was trimmed
    // when set.
    EXPECT_EQ(b.shownContacts("fam").size(), 1) << "labels raise the version";
    b.setLabelFilter("family");
    EXPECT_EQ(b.shownContacts("").size(), 1);
}

// The orders worked out with each pass answer as the sorting and collating
// functions do, ties in the name order included.
TEST_F(ContactBookTest, ShownListAndSuggestionsFromThePassOrdersAnswerAsTheSortingDoes)
{
    // Picked to make orders disagree or tie: accented names, two people found by "ann" of whom one
    // has no name, one sender with two messages, an automated sender, many equal dates, and
    // numbers in names where 9 must come before 10.
    put({mail("1", "Émile Zola <ez@x.org>", {"me@home.example"}, 10), mail("2", "emile Abel <ea@x.org>", {"me@home.example"}, 10),
         mail("3", "Ann <ann@x.org>", {"me@home.example"}, 10), mail("4", "ann@y.org", {"me@home.example"}, 10),
         mail("5", "Bea Ann <bea@x.org>", {"me@home.example"}, 30), mail("6", "Bea Ann <bea@x.org>", {"me@home.example"}, 5),
         mail("7", "noreply <noreply@shop.example>", {"me@home.example"}, 40),
         mail("8", "Me <me@home.example>", {"Cid <cid@x.org>", "Ann <ann@x.org>"}, 20, "sent"),
         mail("9", "File 10 <f10@x.org>", {"me@home.example"}, 10), mail("10", "File 9 <f9@x.org>", {"me@home.example"}, 10)});
    ContactBook &b = makeBook();
    ASSERT_TRUE(waitForPass(b));
    // Nine different people: messages 5 and 6 are both from Bea, and Cid is known only as a
    // recipient. The user's own address doesn't count.
    ASSERT_GE(b.contacts().size(), 9);
    b.setLabel("Émigrés", true, {"cid@x.org", "f9@x.org"});
    b.setLabel("Family", true, {"ann@x.org", "bea@x.org", "cid@x.org"});
    auto ids = [](const QList<Contact> &list) {
        QStringList out;
        for (const Contact &c : list)
            out.append(c.id);
        return out;
    };
    // Blank queries, a lone newline and one without matches stand beside the ordinary ones,
    // because the book and the plain function must agree on what counts as empty too.
    const QStringList queries{"", "  ", "e", "emile", "ann", "an x", "fam", "émig", "file", "\n", "zz"};
    for (const ContactSort sort : allContactSorts())
        for (const std::optional<QString> &filter : {std::optional<QString>(), std::optional<QString>("Family")}) {
            b.setSort(sort);
            b.setLabelFilter(filter);
            for (const QString &q : queries)
                EXPECT_EQ(ids(b.shownContacts(q)),
                          ids(ContactBook::filteredContacts(b.contacts(), q, sort, b.contactLabels(), filter)))
                    << contactSortText(sort).toStdString() << " " << filter.value_or("-").toStdString() << " \""
                    << q.toStdString() << '"';
        }
    for (const char *text : {"e", "a", "ann", "f", "bea ann", "x.org"}) {
        const QString q = QString::fromUtf8(text);
        QStringList expected;
        // The reference is given a limit of 8, so the book has to cut its own list at the same
        // place.
        for (const Contact &c : ContactIndex::suggestions(q, b.contacts(), Date::now(), 8))
            expected.append(c.recipientText());
        EXPECT_EQ(b.suggestions(q), expected) << q.toStdString();
    }
}

TEST_F(ContactBookTest, LabelsTakeTheSpellingInUseAndLeaveWithTheirLastContact)
{
    // Written straight into the defaults before the book exists, as if left by an earlier run.
    defaults->set("contactSort", "sometimes");
    defaults->set("contactLabels", QVariantMap{{"ann@x.org", QStringList{"Family"}}});
    ContactBook &b = makeBook();
    EXPECT_EQ(b.sort(), ContactSort::frequent) << "an unknown stored sort";
    b.setLabel(" family ", true, {"bea@x.org"});
    // The text is trimmed and matched without regard to case, then replaced by the spelling that
    // Ann's label already has.
    EXPECT_EQ(b.contactLabels().value("bea@x.org"), QStringList{"Family"});
    b.setLabel("Work", true, {"ann@x.org"});
    b.setLabel("FAMILY", true, {"ann@x.org"});
    EXPECT_EQ(b.contactLabels().value("ann@x.org"), (QStringList{"Work", "Family"})) << "moved to the end, spelled as in use";
    // Listed by name and once each, unlike Ann's own labels, which keep the order they were given
    // in.
    EXPECT_EQ(b.labelNames(), (QStringList{"Family", "Work"}));

    b.setLabelFilter("Family");
    const quint64 version = b.version();
    b.setLabel("", true, {"ann@x.org"});
    EXPECT_EQ(b.version(), version) << "a blank label changes nothing";
    b.setLabel("Family", false, {});
    EXPECT_EQ(b.version(), version + 1) << "an empty id list still writes";
    // Bea had only this label, so her entry goes; Ann keeps "Work". With no contact left to carry
    // "Family", a filter on it would show an empty list, so it is cleared as well.
    b.setLabel("family", false, {"ann@x.org", "bea@x.org"});
    EXPECT_FALSE(b.contactLabels().contains("bea@x.org")) << "an id left without labels goes";
    EXPECT_FALSE(b.labelFilter()) << "the filtered label is gone";
    EXPECT_EQ(defaults->dictionary("contactLabels")->value("ann@x.org").toStringList(), QStringList{"Work"});

    defaults->set("contactLabels", QVariantMap{{"ann@x.org", 3}});
    // The old book goes first, so that the new one is the only one working with these defaults.
    book.reset();
    EXPECT_TRUE(makeBook().contactLabels().isEmpty()) << "not a dictionary of text arrays";
}

TEST_F(ContactBookTest, NewMessagesGoFromTheContactsLastAccount)
{
    // Arrives in the second account, so a draft from "acct2" can't be mistaken for the fallback to
    // the first.
    put({mail("1", "Ann Lee <ann@x.org>", {"other@home.example"}, 10, "in", "acct2")});
    ContactBook &b = makeBook();
    ASSERT_TRUE(waitForPass(b));
    const Contact ann = *b.contact("ann@x.org");
    auto draft = b.newMessage(ann);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->accountID, "acct2");
    EXPECT_EQ(draft->to, QStringList{"Ann Lee <ann@x.org>"});
    // Only this copy is changed; newMessage() goes by the contact it is handed, not by the one the
    // book holds.
    Contact gone = ann;
    gone.lastAccountID = "removed";
    EXPECT_EQ(b.newMessage(gone)->accountID, "acct") << "the first account when the last one is gone";
    // Without an account there is nobody to send from, so no draft is made. The message itself is
    // still in the store and still found.
    store->directoryChanges().setAccounts({});
    EXPECT_FALSE(b.newMessage(ann));
    EXPECT_EQ(b.recentMessages(ann).size(), 1);
    Contact missing = ann;
    missing.recentMessageIDs = {"nope", "1"};
    EXPECT_EQ(b.recentMessages(missing).size(), 1) << "messages the store doesn't hold are skipped";
}

TEST_F(ContactBookTest, ImportMergesTheCardsOnceAndKeepsTheirFileAndPictures)
{
    put({mail("1", "Bob <bob@x.org>", {"me@home.example"}, 10)});
    FakeAddressBook cards;
    // Ann is new. Bob's address differs from the one in his mail only by a capital letter, so he
    // must be matched to the contact that exists.
    cards.cards = {{"c1", "Ann Card", "Acme", {"ann@x.org"}, {"+1 555"}, picture()},
                   {"c2", "Bob Card", "", {"Bob@x.org"}, {}, {}}};
    ContactBook &b = makeBook(&cards);
    // Turned on once the book is made, which then starts no import of its
    // own to race the two below.
    prefs->setUsesAppleContacts(true);
    QSignalSpy states(&b, &ContactBook::importStateChanged);
    // Two runs asked for at once: the second is refused while the first runs.
    auto first = b.importContacts();
    runTask(b.importContacts());
    runTask(std::move(first));
    // One read in all: the refused run never got as far as the cards.
    EXPECT_EQ(cards.reads, 1);
    // The three numbers are added, updated and unchanged: Ann is added and Bob updated. The next
    // import gives {1, 0, 2}, with Cleo added and these two as they were.
    EXPECT_EQ(b.importState(), ContactBook::ImportState::done({1, 1, 0}))
        << "Bob, known from mail though the first pass hadn't run, counts as updated";
    EXPECT_EQ(states.count(), 2);
    EXPECT_EQ(b.contact("ann@x.org")->organization, "Acme");
    EXPECT_EQ(ContactNames::name("bob@x.org"), "Bob Card");
    EXPECT_TRUE(b.pictures().picture("ann@x.org"));
    // Polled for, since the file may be written after the import has ended.
    ASSERT_TRUE(waitUntil([&] { return ImportedContact::loadFile(QDir(folder).filePath("imported.json")).size() == 2; }));

    // With the setting off the cards still merge, but the names stay.
    prefs->setUsesAppleContacts(false);
    // Emptied so that a name found afterwards could only have come from the import below.
    ContactNames::setNames({});
    cards.cards.append({"c3", "Cleo", "", {"cleo@x.org"}, {}, {}});
    runTask(b.importContacts());
    EXPECT_EQ(b.importState(), ContactBook::ImportState::done({1, 0, 2}));
    EXPECT_FALSE(ContactNames::name("cleo@x.org"));
}

// A desktop book that gives nobody: a vCard file's cards come in beside it,
// and the names of both reach the one map every view reads.
TEST_F(ContactBookTest, AVCardFileImportsBesideTheAddressBookAndBothNameTheirPeople)
{
    FakeAddressBook cards;
    cards.cards = {{"c1", "Ann Card", "", {"ann@x.org"}, {}, {}}};
    prefs->setUsesAppleContacts(true);
    ContactBook &b = makeBook(&cards);
    runTask(b.importContacts());
    ASSERT_EQ(b.importState().kind, ContactBook::ImportState::Kind::done);
    const QString path = QDir(root()).filePath("people.vcf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The least a card needs here, a name and an address, with the CRLF line ends of the vCard
    // format.
    file.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoe Cardwell\r\nEMAIL:zoe@cards.example\r\nEND:VCARD\r\n");
    file.close();
    runTask(b.importVCardFile(path));
    EXPECT_EQ(b.importState(), ContactBook::ImportState::done({1, 0, 0}));
    EXPECT_TRUE(b.contact("zoe@cards.example"));
    EXPECT_EQ(ContactNames::name("zoe@cards.example"), "Zoe Cardwell");
    EXPECT_EQ(ContactNames::name("ann@x.org"), "Ann Card");
    // Each card says where it came from, and keeps saying it once stored.
    EXPECT_EQ(b.contact("zoe@cards.example")->importedFrom, ContactSource::vCardFile);
    EXPECT_EQ(b.contact("ann@x.org")->importedFrom, ContactSource::appleContacts);
    EXPECT_EQ(ContactIndex::activityLine(*b.contact("zoe@cards.example"), Date::now()), "Imported from a vCard file");
    // Encoding and decoding must bring back equal cards, the source included, or a card would lose
    // its origin at the next start.
    const QList<ImportedContact> stored = ImportedContact::decode(ImportedContact::encode(b.imported()));
    EXPECT_EQ(stored, b.imported());

    // The address book's import sets names again from its own cards; Zoe isn't among them and must
    // survive it.
    runTask(b.importContacts());
    EXPECT_EQ(ContactNames::name("zoe@cards.example"), "Zoe Cardwell") << "the book's next import keeps the file's names";
    EXPECT_TRUE(b.contact("zoe@cards.example"));

    runTask(b.importVCardFile(QDir(root()).filePath("missing.vcf")));
    EXPECT_EQ(b.importState().kind, ContactBook::ImportState::Kind::failed) << "a file that can't be read says so";
    // A failed import leaves the cards that came in earlier.
    EXPECT_TRUE(b.contact("zoe@cards.example"));
}

TEST_F(ContactBookTest, ImportEndsInNoAccessOrFailure)
{
    FakeAddressBook cards;
    ContactBook &b = makeBook(&cards);
    // Restricted means the user can't grant access, so the book doesn't ask, and the flag in the
    // state tells this from a plain refusal.
    cards.status = AddressBook::Authorization::restricted;
    runTask(b.importContacts());
    EXPECT_EQ(b.importState(), ContactBook::ImportState::noAccess(true));
    EXPECT_EQ(cards.asked, 0);

    // Not yet decided is the case in which the book asks. The fake then turns to denied, which
    // ends the import before a read.
    cards.status = AddressBook::Authorization::notDetermined;
    cards.afterAsking = AddressBook::Authorization::denied;
    runTask(b.importContacts());
    EXPECT_EQ(b.importState(), ContactBook::ImportState::noAccess(false));
    EXPECT_EQ(cards.asked, 1);

    cards.status = AddressBook::Authorization::notDetermined;
    cards.afterAsking = AddressBook::Authorization::authorized;
    // Access is granted this time, but reading throws; the error's text becomes both the state's
    // message and the logged one.
    cards.failure = "The address book is locked";
    LogCapture log;
    runTask(b.importContacts());
    EXPECT_EQ(b.importState(), ContactBook::ImportState::failed("The address book is locked"));
    EXPECT_EQ(log.count("contacts: import failed: The address book is locked"), 1);
    EXPECT_TRUE(b.imported().isEmpty());
}

TEST_F(ContactBookTest, TheSwitchImportsWatchesAndForgetsNames)
{
    FakeAddressBook cards;
    cards.cards = {{"c1", "Ann Card", "", {"ann@x.org"}, {}, {}}};
    prefs->setUsesAppleContacts(true);
    ContactBook &b = makeBook(&cards);
    // On at start with access granted: the book turns the address book on again.
    ASSERT_TRUE(waitUntil([&] { return b.watchesAddressBook(); }));
    EXPECT_EQ(cards.watched, 1);
    ASSERT_TRUE(waitUntil([&] { return cards.reads == 1; }));
    EXPECT_EQ(ContactNames::name("ann@x.org"), "Ann Card");

    // A change of the book imports again.
    cards.cards.append({"c2", "Bea", "", {"bea@x.org"}, {}, {}});
    // Sent by hand in place of the platform's notice. The settle time of zero lets the import
    // follow without a pause.
    emit cards.changed();
    ASSERT_TRUE(waitUntil([&] { return b.contact("bea@x.org").has_value(); }));

    const qint64 listsForgotten = store->timesListsForgotten();
    // The result says whether the switch could be set as asked: turning it off succeeds, turning
    // it on below fails because access is denied.
    EXPECT_TRUE(runTask(b.setUsesAppleContacts(false)));
    EXPECT_FALSE(ContactNames::name("ann@x.org"));
    EXPECT_GT(store->timesListsForgotten(), listsForgotten) << "views that show names draw again";
    EXPECT_FALSE(b.watchesAddressBook());
    EXPECT_TRUE(b.contact("ann@x.org")) << "imported contacts stay";

    cards.status = AddressBook::Authorization::denied;
    EXPECT_FALSE(runTask(b.setUsesAppleContacts(true)));
    EXPECT_FALSE(b.watchesAddressBook());
}

// With no table taken in whole to build from (the change log overflowed, the
// table was renumbered), a pass copies the table a part per turn while it
// goes on changing, and may be renumbered under it: the book ends as one
// built whole from the table.
TEST_F(ContactBookTest, AWholeCopyInPartsEndsAsIfBuiltWhole)
{
    // A fixed seed gives the same sequence of messages and changes in every run.
    QRandomGenerator rng(63);
    // The ids now in the table. It has to stay in step with the store, because the slots looked up
    // below are used without a check.
    QStringList alive;
    int made = 0;
    // A new message, or one that takes the place of `kept`.
    const auto randomMail = [&](std::optional<QString> kept = std::nullopt) {
        const QString id = kept.value_or(QString::number(made));
        const QString person = QStringLiteral("Person %1 <p%1@x.org>").arg(rng.bounded(40));
        // Counted up for replacements too, so `made` serves as a date that is later than all
        // earlier ones. Only a message without a kept id also takes its id from it.
        ++made;
        alive.append(id);
        return rng.bounded(4) == 0 ? mail(id, "me@home.example", {person}, made, "sent")
                                   : mail(id, person, {"me@home.example"}, made);
    };
    const auto randomChange = [&] {
        store->changeMessages({}, [&](StoredMessages &t) {
            const int kind = rng.bounded(3);
            if (kind == 0 || alive.isEmpty()) {
                t.append(randomMail());
                return;
            }
            // Taken out of the list for both remaining kinds. A removal leaves it out; a
            // replacement gets it back through randomMail(id), which appends it.
            const QString id = alive.takeAt(rng.bounded(int(alive.size())));
            if (kind == 1) {
                t.remove(*t.slotOf(id));
                return;
            }
            t.replace(*t.slotOf(id), randomMail(id));
        });
    };
    // The reference: contacts made in one go from the table as it stands at the moment of the
    // call.
    const auto built = [&] { return contactsBuiltFrom(*store, *prefs); };
    QList<MailMessage> first;
    for (int i = 0; i < 6000; ++i)
        first.append(randomMail());
    put(first);
    ContactBook &b = makeBook();
    b.setRebuildDelay(0ms);
    // With 6000 messages a part of 256 makes 24 parts, which leaves many turns in which the table
    // can change under the copy.
    b.setWholeCopyPart(256);
    ASSERT_TRUE(waitForPass(b));
    ASSERT_EQ(b.contacts(), built());

    for (const bool renumbered : {false, true}) {
        SCOPED_TRACE(renumbered ? "renumbered while copied" : "the change log overflowed");
        const qint64 wholeBefore = b.wholePassesStarted();
        // More separate changes before the next pass than the log keeps.
        for (int i = 0; i < 40; ++i)
            randomChange();
        int ticks = 0;
        QTimer changes;
        QObject::connect(&changes, &QTimer::timeout, [&] {
            if (renumbered && ticks == 3) {
                // Most of the table goes at once: the rest is renumbered.
                QSet<QString> gone;
                // About 5000 of some 6000 messages go in a single change, enough to make the table
                // renumber its slots.
                while (alive.size() > 1000)
                    gone.insert(alive.takeAt(rng.bounded(int(alive.size()))));
                // The generation stands for one numbering of the slots. Checking that it moved
                // proves the case really happens and isn't passed by luck.
                const quint64 generation = store->storedMessages().generation();
                store->changeMessages({}, [&](StoredMessages &t) { t.removeIDs(gone); });
                EXPECT_NE(store->storedMessages().generation(), generation);
                QList<MailMessage> more;
                // Refills the table to about 5500, so that slots the copy may have read already
                // now hold other messages.
                for (int i = 0; i < 4500; ++i)
                    more.append(randomMail());
                put(more);
            } else {
                randomChange();
            }
            // The changes have to end, or the last pass would never catch up with the table it is
            // compared to.
            if (++ticks == 60)
                changes.stop();
        });
        // An interval of zero fires once per turn of the event loop, which puts the changes in
        // between the parts of the copy.
        changes.start(0);
        // Both conditions are needed: passes can be level while changes are still to come, and
        // after the last change one may still be running.
        ASSERT_TRUE(waitUntil([&] { return ticks >= 60 && b.passApplied() == b.passesStarted(); }, 30s));
        // Makes sure the contacts came by way of a whole copy and not by following single changes.
        EXPECT_GT(b.wholePassesStarted(), wholeBefore);
        EXPECT_EQ(b.contacts(), built());
    }
}

TEST(ContactBookFiles, AFileThatCantBeWrittenIsLogged)
{
    QTemporaryDir dir;
    // A plain file where the path below needs a folder, so the write fails whatever rights the
    // user running the test has.
    QFile blocker(QDir(dir.path()).filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogCapture log(LogCapture::Lines::all);
    ContactBook::writeImported(QDir(dir.path()).filePath("blocker/imported.json"), {});
    EXPECT_EQ(log.count("Couldn't write imported.json: "), 1);
}
