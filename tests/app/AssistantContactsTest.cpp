// The assistant's find_contact answered from the contact book's people.
#include "app/AppAssistant.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {

Contact person(const QString &email, const QString &name, qint64 received, qint64 sent, QSet<QString> accounts)
{
    Contact c(email, email);
    c.name = name;
    c.received = received;
    c.sent = sent;
    c.accountIDs = std::move(accounts);
    c.lastDate = Date(100);
    return c;
}

QStringList addresses(const QList<QuillAIPerson> &people)
{
    QStringList out;
    for (const QuillAIPerson &p : people)
        out.append(p.address + QLatin1Char('=') + QString::number(p.messages));
    return out;
}

} // namespace

TEST(AssistantContactsTest, PeopleHoldEveryWordKeepToTheAccountAndComeMostMailFirst)
{
    const QList<Contact> book{
        person("ann@lee.org", "Ann Lee", 3, 2, {"a"}),
        person("lee@b.org", "Bob Lee", 1, 0, {"b"}),
        person("annie@lee.org", "", 10, 4, {"a", "b"}),
        person("zed@c.org", "Zed", 50, 0, {"a"}),
    };
    struct Case {
        QStringList words;
        std::optional<QString> account;
        QStringList expected;
    } cases[] = {
        {{"lee"}, std::nullopt, {"annie@lee.org=14", "ann@lee.org=5", "lee@b.org=1"}},
        {{"lee"}, QString("b"), {"annie@lee.org=14", "lee@b.org=1"}},
        {{"ann", "lee"}, QString("a"), {"annie@lee.org=14", "ann@lee.org=5"}},
        {{"bob", "b.org"}, std::nullopt, {"lee@b.org=1"}},
        {{"nobody"}, std::nullopt, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(addresses(AppAssistant::people(book, c.words, c.account)), c.expected) << c.words.join(' ').toStdString();

    QList<Contact> many;
    for (int i = 0; i < 20; ++i)
        many.append(person(QString("p%1@x.org").arg(i, 2, 10, QChar('0')), "P", i, 0, {"a"}));
    const QList<QuillAIPerson> eight = AppAssistant::people(many, {"x.org"}, std::nullopt);
    ASSERT_EQ(eight.size(), 8);
    EXPECT_EQ(eight.front().address, "p19@x.org");
    EXPECT_EQ(eight.front().last, Date(100));
}
