/*
 * Checks what a ContactBook suggests for typed text. The book gets its data by calling a function
 * that returns a Snapshot, so a test changes the snapshot it owns and then calls rebuild() or
 * noteChanged(). A build ends later than the call that starts it, which is why the tests wait with
 * waitUntil before they read answers from a new index.
 */
#include "mail/contacts/ContactBook.h"
#include "support/TestSupport.h"

#include <QSignalSpy>

using namespace qb;
using namespace qb::test;

namespace {

Correspondent person(const QString &name, const QString &address, qint64 count)
{
    return Correspondent{name, address, count};
}

ContactBook::Snapshot sample()
{
    ContactBook::Snapshot s;
    // The counts give the order of the answers: 9, 4, 3 and 1 for "ann", which is not the order of
    // the alphabet. The user's own address has the highest count, 50, so it would lead the answers
    // to "me" if it were not left out.
    for (const Correspondent &c : {person("Ann Smith", "ann@example.com", 3), person("Annette Byrne", "abyrne@x.org", 9),
                                   person("", "annual-report@corp.example", 1), person("Bob, \"Jr\" <Dev>", "bob@x.org", 2),
                                   person("Carla Ann", "carla@y.net", 4), person("Me Myself", "me@home.example", 50)})
        s.correspondents.insert(c.address.toLower(), c);
    s.ownAddresses = {QStringLiteral("me@home.example")};
    return s;
}

struct BuiltBook {
    ContactBook::Snapshot snapshot = sample();
    // Must stay below snapshot: members are built in the order they are declared, and this
    // function reads snapshot.
    ContactBook book{[this] { return snapshot; }};
    BuiltBook()
    {
        book.rebuild();
        // An EXPECT, because gtest's ASSERT macros return from the function they stand in and do
        // not compile in a constructor.
        EXPECT_TRUE(waitUntil([this] { return book.hasIndex() && !book.isBuilding(); }, 5s));
    }
};

} // namespace

TEST(ContactBook, AnswersByPrefixOfAddressOrNameWordBestFirst)
{
    BuiltBook b;
    const struct {
        const char *typed;
        QStringList expected;
    } cases[] = {
        // Address prefix, name-word prefix and a whole name, by how often written.
        {"ann", {"Annette Byrne <abyrne@x.org>", "Carla Ann <carla@y.net>", "Ann Smith <ann@example.com>",
                 "annual-report@corp.example"}},
        {"ANN SM", {"Ann Smith <ann@example.com>"}},
        {"byr", {"Annette Byrne <abyrne@x.org>"}},
        // Marks in a name become spaces, so the text stays one address.
        {"bob", {"Bob Jr Dev <bob@x.org>"}},
        {"nett", {}},                 // not at a word's start
        {"me", {}},                   // the user's own address
        {"zzz", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(b.book.suggestions(QString::fromUtf8(c.typed)), c.expected) << c.typed;
}

TEST(ContactBook, KeepsTheBestEightAndCountsRecentRecipients)
{
    ContactBook::Snapshot s;
    for (int i = 0; i < 30; ++i) {
        const QString address = QStringLiteral("team%1@x.org").arg(i, 2, 10, QLatin1Char('0'));
        s.correspondents.insert(address, person({}, address, i));
    }
    // Written to once, but a recent recipient: five more.
    s.recentRecipients = {QStringLiteral("Zed <team01@x.org>")};
    ContactBook book([&] { return s; });
    book.rebuild();
    ASSERT_TRUE(waitUntil([&] { return book.hasIndex(); }, 5s));
    const QStringList got = book.suggestions(QStringLiteral("team"));
    ASSERT_EQ(got.size(), ContactBook::limit);
    // Counts run from 0 to 29, and eight places hold 29 down to 22. team01 reaches 1 + 5 = 6 and
    // stays out.
    EXPECT_EQ(got.first(), QStringLiteral("team29@x.org"));
    EXPECT_EQ(got.last(), QStringLiteral("team22@x.org"));
    s.correspondents.clear();
    s.correspondents.insert(QStringLiteral("team01@x.org"), person({}, QStringLiteral("team01@x.org"), 30));
    book.rebuild();
    // hasIndex() has been true since the first build, so the wait is for the end of this one. The
    // name Zed then comes from the recent recipient, as the correspondent has an empty name.
    ASSERT_TRUE(waitUntil([&] { return !book.isBuilding(); }, 5s));
    EXPECT_EQ(book.suggestions(QStringLiteral("team")), QStringList{QStringLiteral("Zed <team01@x.org>")});
}

TEST(ContactBook, AnswersFromTheFallbackUntilBuiltAndFromTheOldIndexWhileRebuilding)
{
    ContactBook::Snapshot s = sample();
    ContactBook book([&] { return s; });
    book.setFallback([](const QString &typed) { return QStringList{QStringLiteral("fallback:") + typed}; });
    EXPECT_EQ(book.suggestions(QStringLiteral("ann")), QStringList{QStringLiteral("fallback:ann")});

    book.setQuietSpell(20);
    QSignalSpy rebuilt(&book, &ContactBook::rebuilt);
    // Two changes within the quiet spell are expected to end in one build.
    book.noteChanged();
    book.noteChanged();
    ASSERT_TRUE(waitUntil([&] { return rebuilt.count() == 1; }, 5s));
    EXPECT_EQ(book.suggestions(QStringLiteral("byr")).size(), 1);

    // A change while building is not lost: one more build follows.
    s.correspondents.insert(QStringLiteral("byron@z.org"), person(QStringLiteral("Byron"), QStringLiteral("byron@z.org"), 1));
    book.rebuild();
    book.noteChanged();
    EXPECT_EQ(book.suggestions(QStringLiteral("byr")).size(), 1) << "the old index answers meanwhile";
    // The first signal came from the quiet spell, the second comes from rebuild() and the third
    // from the change noted during that build.
    ASSERT_TRUE(waitUntil([&] { return rebuilt.count() == 3; }, 5s));
    EXPECT_EQ(book.suggestions(QStringLiteral("byr")).size(), 2);
}
