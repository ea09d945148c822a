/*
 * Checks ContactImport::merge(), which turns address book cards into contacts keyed by lower-case
 * address, together with the summary it counts and the JSON file the contacts are kept in. A merge
 * takes the cards and the contacts of the import before, so one result's contacts are passed to
 * the next call. The file test writes merged contacts, reads them back and then tries texts that
 * must be refused.
 */
#include "contacts/ImportedContact.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qb;

namespace {

ContactRecord card(const QString &id, const QString &name, QStringList emails, QStringList phones = {},
                   std::optional<QByteArray> picture = std::nullopt)
{
    return ContactRecord{id, name, QString(), std::move(emails), std::move(phones), std::move(picture)};
}

// Two distinct times, so a date that was kept (t0) can be told from one that a later import wrote
// (t1).
const Date t0(1000), t1(2000);

} // namespace

TEST(ContactImportTest, OneRecordPerAddressFirstCardWins)
{
    // c1 lists one address in two spellings, which are trimmed and compared without case, and four
    // unusable ones: nothing before the @, nothing after it, no @ at all, a space inside. Its
    // phones shrink to one as well, since runs of spaces collapse and the blank one is dropped.
    const QList<ContactRecord> records{
        card("c1", "  Anna   Berg ", {" Anna@X.org ", "anna@x.org", "@bad", "bad@", "none", "sp ace@x.org"},
             {"+1  555 0100", "+1 555 0100", "   "}),
        card("c2", "Other Anna", {"anna@x.org", "me@home.example"}, {}, QByteArray("face")),
    };
    const auto out = ContactImport::merge(records, {}, {}, {"me@home.example"}, t0);
    // c2 adds nobody: its first address already belongs to c1's contact and its second is the
    // user's own.
    ASSERT_EQ(out.contacts.size(), 1);
    const ImportedContact &a = out.contacts.first();
    EXPECT_EQ(a.id, "anna@x.org");
    // The id is lower case, while the email keeps the card's spelling and is only trimmed.
    EXPECT_EQ(a.email, "Anna@X.org");
    EXPECT_EQ(a.name, "Anna Berg");
    EXPECT_EQ(a.phones, QStringList{"+1 555 0100"});
    EXPECT_EQ(a.sourceID, "c1");
    EXPECT_EQ(a.imported, t0);
    // The three counts are added, updated and unchanged, in that order.
    EXPECT_EQ(out.summary, (ContactImport::Summary{1, 0, 0}));
    // The user's own address makes no contact but its picture is kept.
    ASSERT_TRUE(out.pictures.contains("me@home.example"));
    EXPECT_EQ(out.pictures.value("me@home.example"), std::optional<QByteArray>("face"));
}

TEST(ContactImportTest, ASecondImportCountsChangesAndKeepsDates)
{
    const QList<ContactRecord> first{card("c1", "Anna", {"anna@x.org"}, {}, QByteArray("a")),
                                     card("c2", "Bob", {"bob@x.org"}),
                                     card("c3", "Cleo", {"cleo@x.org"})};
    const auto one = ContactImport::merge(first, {}, {"bob@x.org"}, {}, t0);
    EXPECT_EQ(one.summary, (ContactImport::Summary{2, 1, 0})) << "a person known from mail counts as updated";
    EXPECT_EQ(one.summary.text(), "Imported 2 contacts, 1 updated");

    const auto same = ContactImport::merge(first, one.contacts, {}, {}, t1);
    EXPECT_EQ(same.summary, (ContactImport::Summary{0, 0, 3}));
    EXPECT_EQ(same.contacts, one.contacts) << "dates left alone";
    // Anna's card still carries its picture, yet it is left out: pictures holds changes, not the
    // whole set.
    EXPECT_TRUE(same.pictures.isEmpty());
    EXPECT_EQ(same.summary.text(), "Everyone in Contacts is already here.");

    // Anna's picture removed, Cleo's card deleted.
    const auto later = ContactImport::merge({card("c1", "Anna", {"anna@x.org"}), first[1]}, one.contacts, {}, {}, t1);
    // Anna lost her picture and counts as updated, Bob is unchanged, and Cleo has no card and
    // enters no count.
    EXPECT_EQ(later.summary, (ContactImport::Summary{0, 1, 1}));
    EXPECT_EQ(later.summary.text(), "Updated 1 contact");
    ASSERT_TRUE(later.pictures.contains("anna@x.org"));
    // An entry with an empty optional means that the picture goes away, which is not the same as
    // having no entry.
    EXPECT_FALSE(later.pictures.value("anna@x.org"));
    ASSERT_EQ(later.contacts.size(), 3) << "an import never removes";
    EXPECT_EQ(later.contacts[0].imported, t0);
    EXPECT_EQ(later.contacts[0].updated, t1);
    EXPECT_FALSE(later.contacts[0].pictureDigest);
    EXPECT_EQ(later.contacts[2].id, "cleo@x.org");
}

TEST(ContactImportTest, SummaryTexts)
{
    // The third count matters only when nobody was added or updated: {1, 0, 5} speaks of one
    // contact, {0, 0, 1} says everyone is here. All zero means that no card gave an address.
    const struct {
        ContactImport::Summary summary;
        const char *text;
    } cases[] = {
        {{1, 0, 5}, "Imported 1 contact"},          {{214, 0, 0}, "Imported 214 contacts"},
        {{3, 2, 0}, "Imported 3 contacts, 2 updated"}, {{1, 1, 0}, "Imported 1 contact, 1 updated"},
        {{0, 1, 9}, "Updated 1 contact"},           {{0, 7, 0}, "Updated 7 contacts"},
        {{0, 0, 1}, "Everyone in Contacts is already here."},
        {{0, 0, 0}, "No one in Contacts has an email address."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.summary.text(), c.text);
}

TEST(ContactImportTest, DigestIsTwelveBytesOfSha256)
{
    EXPECT_EQ(ContactImport::digest("abc"), "ba7816bf8f01cfea414140de");
}

TEST(ContactImportTest, TheFileRoundTripsAndAnUnreadableOneReadsEmpty)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("imported.json");
    EXPECT_TRUE(ImportedContact::loadFile(path).isEmpty()) << "missing: empty";
    // A quarter second is exact in binary, so the date can be compared for equality after its trip
    // through JSON text.
    const auto list = ContactImport::merge({card("c1", "Anna", {"anna@x.org"}, {"1"}, QByteArray("p")),
                                            card("c2", "Bob", {"bob@x.org"})},
                                           {}, {}, {}, Date(123.25))
                          .contacts;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ImportedContact::encode(list));
    f.close();
    EXPECT_EQ(ImportedContact::loadFile(path), list);
    // Bob has no picture, so his key is left out when written; an explicit null is read the same
    // way below.
    EXPECT_FALSE(ImportedContact::encode(list).contains("\"pictureDigest\":null"));
    EXPECT_FALSE(ImportedContact::encode(list).contains('\n')) << "compact";

    const QByteArray nullDigest =
        R"([{"id":"a@x.org","email":"a@x.org","name":"","organization":"","phones":[],"source":"appleContacts","sourceID":"s","pictureDigest":null,"imported":1,"updated":2}])";
    ASSERT_EQ(ImportedContact::decode(nullDigest).size(), 1);
    EXPECT_FALSE(ImportedContact::decode(nullDigest).first().pictureDigest);

    // The texts are bad in different ways: no sourceID, a source value that isn't accepted, and
    // broken JSON. Any of them makes the whole file read as empty.
    for (const QByteArray &bad : {QByteArray(R"([{"id":"a@x.org","email":"a@x.org","name":"","organization":"","phones":[],"source":"appleContacts","imported":1,"updated":2}])"),
                                 QByteArray(R"([{"id":"a@x.org","email":"a@x.org","name":"","organization":"","phones":[],"source":"google","sourceID":"s","imported":1,"updated":2}])"),
                                 QByteArray("[{]")}) {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bad);
        f.close();
        // A new capture for each text, so the count of 1 belongs to this load alone.
        test::LogCapture log(test::LogCapture::Lines::all);
        EXPECT_TRUE(ImportedContact::loadFile(path).isEmpty()) << bad.constData();
        EXPECT_EQ(log.count("Couldn't read imported.json: "), 1) << bad.constData();
    }
}
