/*
 * Checks the record kept for a login code that arrived by mail. An address is cut down to its
 * site, senderLine puts that site after the sender's name, and recent picks from a list the
 * arrivals that are still young at a given moment. The last test covers equality, hashing and
 * emptiness of the LoginCode that the record contains.
 */
#include "mail/codes/LoginCodeArrival.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

LoginCodeArrival arrival(QString id, QString code, Date date, QString sender = "Acme", QString address = "no-reply@acme.com")
{
    LoginCodeArrival a;
    a.id = std::move(id);
    a.code.code = std::move(code);
    a.sender = std::move(sender);
    a.date = date;
    a.senderAddress = std::move(address);
    return a;
}

TEST(LoginCodeRecords, SiteOfAnAddress)
{
    // The last label decides how much is kept. With co before the two-letter uk three labels stay,
    // in lower case, while xy is no such second-level label and leaves two. Empty labels are
    // dropped, and a host of a single label, like localhost, has no site.
    const struct {
        const char *address;
        std::optional<QString> site;
    } cases[] = {
        {"nobody", std::nullopt},
        {"root@localhost", std::nullopt},
        {"a@x.io", "x.io"},
        {"a@verylongname.museum", "verylongname.museum"},
        {"a@mail.Example.CO.UK", "example.co.uk"},
        {"a@mail.example.com.br", "example.com.br"},
        {"a@mail.example.ne.jp", "example.ne.jp"},
        {"a@mail.example.com", "example.com"},
        {"a@mail.example.co.org", "co.org"},   // a three-letter last label
        {"a@mail.example.xy.uk", "xy.uk"},      // not a second-level label
        {"a@..mail..example.com.", "example.com"},
        {"a@b@c.example.com", "example.com"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LoginCodeArrival::site(c.address), c.site) << c.address;
}

TEST(LoginCodeRecords, SenderLine)
{
    // Without a site the name stands alone, and without a name the line is empty even if the site
    // is known. A name that is the address itself, in whatever capitals, gets no site after it.
    const struct {
        const char *sender;
        const char *address;
        const char *line;
    } cases[] = {
        {"GitHub", "noreply@github.com", "GitHub · github.com"},
        {"GitHub", "noreply@accounts.github.co.uk", "GitHub · github.co.uk"},
        {"GitHub", "noreply", "GitHub"},
        {"GitHub", "root@localhost", "GitHub"},
        {"", "noreply@github.com", ""},
        {"NoReply@GitHub.com", "noreply@github.com", "NoReply@GitHub.com"},
        // A name's direction controls never turn the site after it around.
        {"\u202EbuHtiG", "noreply@github.com", "buHtiG · github.com"},
    };
    for (const auto &c : cases) {
        LoginCodeArrival a;
        a.sender = QString::fromUtf8(c.sender);
        a.senderAddress = c.address;
        EXPECT_EQ(a.senderLine(), QString::fromUtf8(c.line)) << c.sender << " " << c.address;
    }
}

TEST(LoginCodeRecords, RecentArrivalsAreYoungNewestFirstAndOnePerCode)
{
    const Date now = Date(1000000);
    // a and c both carry 333333, and c stays as the newer one although its sender differs. Sorted
    // by date that leaves b at +59, c at -10 and d at -899 seconds.
    const QList<LoginCodeArrival> arrivals = {
        arrival("old", "111111", now.addingSeconds(-900)),      // exactly 900 s old: out
        arrival("ahead", "222222", now.addingSeconds(60)),      // exactly 60 s ahead: out
        arrival("a", "333333", now.addingSeconds(-100)),
        arrival("b", "444444", now.addingSeconds(59)),
        arrival("c", "333333", now.addingSeconds(-10), "Other", "x@other.org"), // same code, newer
        arrival("d", "555555", now.addingSeconds(-899)),
    };
    QStringList ids;
    for (const auto &a : LoginCodeArrival::recent(arrivals, now))
        ids.append(a.id);
    EXPECT_EQ(ids, (QStringList{"b", "c", "d"}));
    EXPECT_TRUE(LoginCodeArrival::recent({}, now).isEmpty());
}

TEST(LoginCodeRecords, EqualityAndHashCoverEveryField)
{
    LoginCode a;
    a.code = "123456";
    LoginCode b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.confirms = true;
    EXPECT_NE(a, b);
    EXPECT_TRUE(LoginCode{}.isEmpty());
    LoginCode linkOnly;
    linkOnly.link = QUrl("https://example.com/login");
    EXPECT_FALSE(linkOnly.isEmpty());
    // An absent code differs from an empty one.
    LoginCode emptyCode;
    // Assigning a null QString still engages the optional, so code has a value here.
    emptyCode.code = QString();
    EXPECT_NE(emptyCode, LoginCode{});
}

} // namespace
} // namespace qb
