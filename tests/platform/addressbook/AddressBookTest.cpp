// The system address book: cards read from vCard 3.0 and 4.0 text with
// libebook-contacts' parser, and Evolution Data Server's address books read
// and watched over D-Bus.
#include "EvolutionFixture.h"

#include "contacts/ContactBook.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/MailStore.h"
#include "mail/text/ContactNames.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "platform/userdefaults/UserDefaults.h"
#include "support/TestSupport.h"


#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// A file that cannot be opened is recorded as a failure and gives empty bytes, so the test goes
// on. The fatal ASSERT macros cannot be used in a function that returns a value.
QByteArray fixture(const char *name)
{
    QFile f(sourceDir() + QStringLiteral("/tests/platform/addressbook/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// Decodes the bytes instead of just checking that there are some, so a photo damaged while its
// lines were unfolded or its base64 was read does not pass.
bool isImage(const std::optional<QByteArray> &bytes)
{
    return bytes && !QImage::fromData(*bytes).isNull();
}

} // namespace

TEST(VCardTest, CardsOfVersionThreeAndFourWithFoldedLinesAndPhotos)
{
    const QList<AddressCard> three = readVCards(fixture("contacts-3.vcf"));
    ASSERT_EQ(three.size(), 1) << "the card without an address is left out";
    const AddressCard &anna = three.first();
    EXPECT_EQ(anna.identifier, "card-anna");
    EXPECT_EQ(anna.name, "Anna Öberg");
    EXPECT_EQ(anna.organization, "Northwind Traders") << "a folded line is one value";
    // The list comparison also fixes the order: addresses and phone numbers come in the order
    // given here.
    EXPECT_EQ(anna.emails, (QStringList{"anna@northwind.example", "anna.oberg@home.example"}));
    EXPECT_EQ(anna.phones, (QStringList{"+46 70 123 45 67", "+46 8 555 01 00"}));
    EXPECT_TRUE(isImage(anna.picture)) << "the base64 photo, folded over lines";

    const QList<AddressCard> four = readVCards(fixture("contacts-4.vcf"));
    ASSERT_EQ(four.size(), 1);
    EXPECT_EQ(four.first().emails, QStringList{"bo@berg.example"});
    EXPECT_FALSE(four.first().name.trimmed().isEmpty()) << "a card with only the structured name";
    EXPECT_TRUE(isImage(four.first().picture)) << "a data URI photo";

    EXPECT_TRUE(readVCards("not a vcard at all\r\nBEGIN:VCARD\r\n").isEmpty()) << "an unfinished card reads as nothing";
    // Two files joined end to end read as one text with one usable card from each, 1 + 1 = 2.
    EXPECT_EQ(readVCards(fixture("contacts-3.vcf") + fixture("contacts-4.vcf")).size(), 2);
}

// A small picture in a file of this computer, outside any address book.
QString pictureFile(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("private.png"));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    EXPECT_TRUE(image.save(path));
    // The path is valid as long as the caller's directory object lives, since QTemporaryDir
    // removes its contents when it is destroyed.
    return path;
}

// The built-in address matters: a card without one is left out, and the tests using this helper
// would then find no card to look at. Lines passed in come after it, so an address among them is
// second in the list.
QByteArray card(const QByteArray &version, const QByteArray &lines)
{
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\nEMAIL:odd@x.example\r\n" + lines + "\r\nEND:VCARD\r\n";
}

// An address holding a NUL is no address: the parser reads up to it, or
// past it, and either way makes an address of part of it (and, written
// into the file as it stands, lost the rest of the card).
TEST(VCardTest, AnAddressHoldingANulIsLeftOut)
{
    const struct {
        const char *name;
        QByteArray email; // the EMAIL line
        // The plain NUL needs an explicit length, because a QByteArray made from a bare pointer
        // ends at the first NUL. In the first case 26 is 21 characters up to .com, the NUL and the
        // four letters after it.
        QByteArray version;
    } cases[] = {{"a NUL in the file", QByteArray("EMAIL:nul@example.com\0evil", 26), "3.0"},
                 {"a NUL on a folded line", QByteArray("EMAIL:nul@exa\r\n mple.com\0evil", 30), "3.0"},
                 {"an encoded NUL", "EMAIL;ENCODING=b:bnVsQGV4YW1wbGUuY29tAGV2aWw=", "3.0"},
                 {"a quoted-printable NUL", "EMAIL;ENCODING=QUOTED-PRINTABLE:nul@example.com=00evil", "2.1"}};
    for (const auto &c : cases) {
        // The name and a second address follow the NUL, so they show that the rest of the card is
        // still read. The good address also keeps the card in the result once the other is
        // dropped.
        const QByteArray text = "BEGIN:VCARD\r\nVERSION:" + c.version + "\r\n" + c.email + "\r\nFN:Nul Person\r\nEMAIL:ok@example.com\r\nEND:VCARD\r\n";
        const QList<AddressCard> cards = readVCards(text);
        ASSERT_EQ(cards.size(), 1) << c.name;
        EXPECT_EQ(cards.first().emails, QStringList{QStringLiteral("ok@example.com")}) << c.name;
        EXPECT_EQ(cards.first().name, QStringLiteral("Nul Person")) << c.name;
    }
    // An address written encoded is the address it encodes.
    const QList<AddressCard> encoded = readVCards(card("3.0", "EMAIL;ENCODING=b:YW5uQGV4YW1wbGUuY29t"));
    ASSERT_EQ(encoded.size(), 1);
    // The address that card() adds comes first, then the decoded one.
    EXPECT_EQ(encoded.first().emails, (QStringList{QStringLiteral("odd@x.example"), QStringLiteral("ann@example.com")}));
}

// A name holding a NUL keeps the rest of the name: only the NUL goes.
TEST(VCardTest, ANameHoldingANulKeepsTheName)
{
    const struct {
        const char *name;
        // QByteArrayLiteral takes its size from the literal, so the NUL inside the value is kept.
        QByteArray lines;
        // Quoted-printable belongs to vCard 2.1, so that case names the older version.
        const char *version;
        const char *read;
    } cases[] = {{"a NUL in the full name", QByteArrayLiteral("FN:Ann\0 Example"), "3.0", "Ann Example"},
                 {"a NUL on a folded name", QByteArrayLiteral("FN:Ann Ex\r\n am\0ple"), "3.0", "Ann Example"},
                 {"a quoted-printable NUL", "FN;ENCODING=QUOTED-PRINTABLE:Ann=00 Example", "2.1", "Ann Example"},
                 {"a NUL in the structured name alone", QByteArrayLiteral("N:Exam\0ple;Ann;;;"), "3.0", "Ann Example"}};
    for (const auto &c : cases) {
        const QList<AddressCard> cards = readVCards(card(c.version, c.lines));
        ASSERT_EQ(cards.size(), 1) << c.name;
        // The last case has no FN at all: its name is put together from N, which lists the family
        // name first, and comes out as given name, then family name.
        EXPECT_EQ(cards.first().name, QString::fromUtf8(c.read)) << c.name;
        EXPECT_EQ(cards.first().emails, QStringList{QStringLiteral("odd@x.example")}) << c.name;
    }
}

TEST(VCardTest, NamesUnitsAndPhoneURIsKeepWhatTheCardSays)
{
    // FN is a single text, so its semicolons stay, escaped or not. ORG is a list: its units are
    // split at bare semicolons, empty ones are dropped and the rest joined with a comma, so
    // "Northwind\, Inc.;;R&D" becomes "Northwind, Inc., R&D". A tel URI loses its scheme in either
    // case, its ext parameter becomes " ext. 123", and phone-context is dropped.
    const struct {
        const char *version;
        const char *lines;
        const char *name;
        const char *organization;
        QStringList phones;
    } cases[] = {
        {"3.0", "FN:Smith; John\\, Jr.", "Smith; John, Jr.", "", {}},
        {"4.0", "FN:A\\;B;C", "A;B;C", "", {}},
        {"3.0", "FN:Ann\r\nORG:Northwind;Sales;EMEA", "Ann", "Northwind, Sales, EMEA", {}},
        {"4.0", "FN:Ann\r\nORG:Northwind\\, Inc.;;R&D", "Ann", "Northwind, Inc., R&D", {}},
        {"4.0", "FN:Ann\r\nTEL;VALUE=uri;TYPE=\"work,voice\":tel:+48-22-555-0101;ext=123\r\nTEL;VALUE=uri:TEL:+1-201-555-0123",
         "Ann", "", {"+48-22-555-0101 ext. 123", "+1-201-555-0123"}},
        {"4.0", "FN:Ann\r\nTEL;VALUE=uri:tel:+1-201-555-0123;phone-context=example.com;ext=9", "Ann", "",
         {"+1-201-555-0123 ext. 9"}},
        {"3.0", "FN:Ann\r\nTEL;TYPE=CELL:+46 70 123 45 67", "Ann", "", {"+46 70 123 45 67"}},
    };
    for (const auto &c : cases) {
        const QList<AddressCard> cards = readVCards(card(c.version, c.lines));
        ASSERT_EQ(cards.size(), 1) << c.lines;
        EXPECT_EQ(cards[0].name, QString::fromUtf8(c.name)) << c.lines;
        EXPECT_EQ(cards[0].organization, QString::fromUtf8(c.organization)) << c.lines;
        EXPECT_EQ(cards[0].phones, c.phones) << c.lines;
    }
}

TEST(VCardTest, AFileCardNeverReadsAFileItNames)
{
    QTemporaryDir dir;
    // This is a real, readable PNG, so a missing picture below means that the reference was not
    // followed, not that the file could not be loaded.
    const QByteArray picture = QUrl::fromLocalFile(pictureFile(dir)).toEncoded();
    // The picture is named both with and without VALUE=uri. /dev/zero never ends, so a reader that
    // opened it and read to the end would not come back.
    for (const QByteArray &photo : {"PHOTO;VALUE=uri:" + picture, "PHOTO:" + picture, QByteArray("PHOTO;VALUE=uri:file:///dev/zero"),
                                    QByteArray("PHOTO;VALUE=uri:file:///etc/passwd")}) {
        // The versions differ in what a bare PHOTO value is: a URI by default in 4.0, inline
        // binary data in 3.0.
        for (const QByteArray version : {"3.0", "4.0"}) {
            const QList<AddressCard> cards = readVCards(card(version, "FN:Ann\r\n" + photo));
            // The card itself must survive; the photo alone is dropped.
            ASSERT_EQ(cards.size(), 1) << photo.constData();
            EXPECT_FALSE(cards[0].picture) << photo.constData();
        }
    }
}

TEST(VCardTest, APhotoOverTheLargestSizeIsLeftOutAndTheCardKept)
{
    // Just over the 16 MB a photo file of the book's own may have.
    const QByteArray big = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(16 * 1024 * 1024, 'x');
    // The data starts with the eight-byte PNG signature and is 16 MiB + 8 bytes long once decoded;
    // the base64 text is about a third longer.
    const QByteArray encoded = big.toBase64();
    // The same bytes come as inline base64 and as data URIs. The last case is percent-encoded
    // instead: x needs no escaping and stays one byte, so six times 3 MiB makes 18 MiB, over the
    // limit as well.
    const struct {
        const char *version;
        QByteArray photo;
    } cases[] = {
        {"3.0", "PHOTO;ENCODING=b;TYPE=PNG:" + encoded},
        {"3.0", "PHOTO;VALUE=uri:data:image/png;base64," + encoded},
        {"4.0", "PHOTO:data:image/png;base64," + encoded},
        {"4.0", "PHOTO:data:image/png," + QByteArray(3 * 1024 * 1024, 'x').toPercentEncoding().repeated(6)},
    };
    for (const auto &c : cases) {
        const QList<AddressCard> cards = readVCards(card(c.version, "FN:Ann\r\n" + c.photo));
        // Cut to 40 characters, since a failure would otherwise print megabytes of photo.
        ASSERT_EQ(cards.size(), 1) << c.photo.left(40).constData();
        EXPECT_EQ(cards[0].name, "Ann");
        EXPECT_FALSE(cards[0].picture) << c.photo.left(40).constData();
    }
}

TEST(VCardTest, AFileIsTheAddressBookOnceChosen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("people.vcf");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(fixture("contacts-3.vcf"));
    f.close();
    // Without a path the book has nothing to read, so its state is notDetermined until a chooser
    // has answered.
    VCardFileAddressBook book(std::nullopt);
    EXPECT_EQ(book.authorization(), AddressBook::Authorization::notDetermined);
    // A chooser that returns nullopt stands for a dialog closed without a choice, which counts as
    // a refusal.
    book.setChooser([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    EXPECT_EQ(runTask(book.requestAccess()), AddressBook::Authorization::denied) << "no file chosen";
    book.forgetRefusal();
    // The captured path lives in the lambda object, not in the coroutine's frame, so that object
    // has to stay alive until the task has finished.
    book.setChooser([path]() -> QCoro::Task<std::optional<QString>> { co_return path; });
    QSignalSpy chosen(&book, &VCardFileAddressBook::pathChosen);
    EXPECT_EQ(runTask(book.requestAccess()), AddressBook::Authorization::authorized);
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_EQ(book.readCards().size(), 1);
    // The file is read again at each call, not kept from the first. Once it is gone the call
    // throws, so a lost file is not mistaken for an empty address book.
    QFile::remove(path);
    EXPECT_THROW(book.readCards(), AddressBookError);
}

// One server runs for the whole suite, so cards added by one test are still there in the next. The
// tests depend on their order: the first expects exactly the two cards it added, and the import
// test adds none and looks for cards left by the first.
class EvolutionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_skip = EvolutionServer::start(); }
    static void TearDownTestSuite() { EvolutionServer::stop(); }
    void SetUp() override
    {
        // Skipping in SetUp() keeps the test body from running, so a machine without the server
        // reports skipped tests, not failures.
        if (s_skip)
            GTEST_SKIP() << s_skip;
    }
    // Null means that the server runs; otherwise this is the reason shown for skipping.
    static inline const char *s_skip = nullptr;
};

TEST_F(EvolutionTest, TheAddressBooksAreReadAndTheirChangesTold)
{
    ASSERT_TRUE(evolutionAddressBookAvailable());
    const QByteArray three = fixture("contacts-3.vcf");
    // The file holds more than one card, so the text is cut after the first END:VCARD, whose
    // length is the 9 added to the index.
    ASSERT_TRUE(EvolutionServer::addCard(three.left(three.indexOf("END:VCARD") + 9)));
    ASSERT_TRUE(EvolutionServer::addCard(fixture("contacts-4.vcf")));
    auto book = makeEvolutionAddressBook();
    EXPECT_EQ(book->authorization(), AddressBook::Authorization::authorized);
    const QList<AddressCard> cards = book->readCards();
    ASSERT_EQ(cards.size(), 2);
    const auto anna = std::find_if(cards.begin(), cards.end(), [](const AddressCard &c) { return c.name == "Anna Öberg"; });
    ASSERT_NE(anna, cards.end());
    EXPECT_EQ(anna->emails.size(), 2);
    EXPECT_EQ(anna->organization, "Northwind Traders");
    EXPECT_TRUE(isImage(anna->picture));

    QSignalSpy watching(book.get(), &AddressBook::watching);
    QSignalSpy changed(book.get(), &AddressBook::changed);
    book->watch();
    // The new card must wait for this signal: one added before the watch is in place could go by
    // without a change being told.
    ASSERT_TRUE(waitUntil([&] { return watching.count() == 1; }, 60s));
    ASSERT_TRUE(EvolutionServer::addCard("BEGIN:VCARD\nVERSION:3.0\nFN:Cleo\nEMAIL:cleo@example.com\nEND:VCARD\n"));
    ASSERT_TRUE(waitUntil([&] { return changed.count() > 0; }, 60s)) << "a new card is told";
    // The two cards from before and the new one; the same book object reads them anew.
    EXPECT_EQ(book->readCards().size(), 3);
}

TEST_F(EvolutionTest, OnlyTheBooksOwnPhotoFilesAreRead)
{
    QTemporaryDir dir;
    const QByteArray outside = QUrl::fromLocalFile(pictureFile(dir)).toEncoded();
    // The photo is a valid image that this process could open, so its absence shows the rule about
    // places and not a read error.
    ASSERT_TRUE(EvolutionServer::addCard("BEGIN:VCARD\nVERSION:3.0\nFN:Outside\nEMAIL:outside@x.example\n"
                                         "PHOTO;VALUE=uri:" + outside + "\nEND:VCARD\n"));
    ASSERT_TRUE(EvolutionServer::addCard("BEGIN:VCARD\nVERSION:3.0\nFN:Device\nEMAIL:device@x.example\n"
                                         "PHOTO;VALUE=uri:file:///dev/zero\nEND:VCARD\n"));
    QByteArray anna = fixture("contacts-3.vcf");
    // The first test already added a card with the UID card-anna, so this one gets a UID of its
    // own.
    anna = anna.left(anna.indexOf("END:VCARD") + 9).replace("UID:card-anna", "UID:card-anna-photo");
    ASSERT_TRUE(EvolutionServer::addCard(anna));
    const QList<AddressCard> cards = makeEvolutionAddressBook()->readCards();
    // Returns a copy of the first card with that name. When none is found it returns an empty
    // card, which would pass the checks for a missing picture, so the expectation inside is what
    // reports a lost card.
    auto named = [&](const char *name) {
        const auto it = std::find_if(cards.begin(), cards.end(), [&](const AddressCard &c) { return c.name == QString::fromUtf8(name); });
        EXPECT_NE(it, cards.end()) << name;
        return it == cards.end() ? AddressCard() : *it;
    };
    EXPECT_FALSE(named("Outside").picture) << "a file elsewhere on this computer";
    EXPECT_FALSE(named("Device").picture);
    EXPECT_TRUE(isImage(named("Anna Öberg").picture)) << "the photo the book keeps in its own folder";
}

TEST_F(EvolutionTest, TheContactBookImportsTheCards)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.json"));
    MailPreferences prefs(defaults);
    prefs.setUsesAppleContacts(true);
    MailStore store(std::make_shared<InMemorySecretStore>(), &prefs, nullptr, nullptr);
    auto addresses = makeEvolutionAddressBook();
    // The contact book gets a plain pointer, while the unique_ptr declared before it keeps the
    // address book alive until after the contact book is destroyed.
    ContactBook book(store, prefs, defaults, dir.filePath("Contacts"), std::nullopt, addresses.get());
    runTask(book.importContacts(), 60s);
    ASSERT_EQ(book.importState().kind, ContactBook::ImportState::Kind::done);
    // A lower bound, because the number of cards depends on which tests of the suite ran before.
    EXPECT_GE(book.importState().summary.added, 2);
    EXPECT_TRUE(book.contact("bo@berg.example"));
    // The import also fills the process-wide names that mail addresses are looked up in, which is
    // why they are emptied at the end.
    EXPECT_TRUE(ContactNames::name("anna@northwind.example"));
    ContactNames::setNames({});
}
