/*
 * Checks a mail account's JSON form, its equality, and the rules that work out names, own
 * addresses, signatures, servers and colours from it. Two builders supply the data: one sets the
 * required fields alone, the other adds the optional ones with awkward values. The tests take a
 * copy, change what they need and compare whole accounts, so a side effect on another field shows
 * up. The last test covers shownAccountTint(), which looks at the full list of accounts to pick a
 * colour for one.
 */
#include "mail/model/MailAccount.h"
#include "platform/base/Json.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {

// The host is all that varies; port, security and user name stay the same, so comparisons turn on
// the host.
MailAccount::Server server(const QString &host)
{
    return MailAccount::Server{host, 993, MailAccount::Security::tls, QStringLiteral("ann")};
}

// Leaves the optional fields absent, so tests can add one at a time.
MailAccount baseAccount()
{
    MailAccount a;
    a.id = QStringLiteral("acc-1");
    a.name = QStringLiteral("Ann Lee");
    a.address = QStringLiteral("ann@example.com");
    a.kind = MailAccount::Kind::imap;
    a.server = server(QStringLiteral("imap.example.com"));
    return a;
}

// Sets each optional field that the tests here know of. A field added to MailAccount needs a value
// here too, or the round trip will pass without covering it.
MailAccount fullAccount()
{
    MailAccount a = baseAccount();
    a.outgoing = MailAccount::Server{QStringLiteral("smtp.example.com"), 587, MailAccount::Security::startTLS,
                                     QStringLiteral("ann")};
    a.signature = QStringLiteral("Ann");
    a.signatureHTML = QStringLiteral("<b>Ann</b>");
    // The sales entry has outer white space, a tag and an entity for the trimming and the plain
    // text to work on. The other entry is white space alone, which has to count as no signature.
    a.aliasSignatures = std::map<QString, QString>{{QStringLiteral("sales@example.com"), QStringLiteral(" <p>Sales &amp; more</p>\n")},
                                                   {QStringLiteral("blank@example.com"), QStringLiteral(" \n\t")}};
    a.moreSignatures = QList<NamedSignature>{{QStringLiteral("s1"), QStringLiteral("Formal"), QStringLiteral("<i>Regards</i>")}};
    a.signIn = MailAccount::SignIn::password;
    // The mixed case differs on purpose from the lower-case keys of the two alias maps, so lookups
    // have to ignore case.
    a.sendAs = QList<MailAddress>{MailAddress(QStringLiteral("Sales"), QStringLiteral("Sales@Example.com"))};
    a.aliasOutgoing = std::map<QString, MailAccount::Server>{{QStringLiteral("sales@example.com"), server(QStringLiteral("smtp.sales.example.com"))}};
    // The outer spaces must survive JSON; it is displayName() that trims them.
    a.label = QStringLiteral("  Work \n");
    a.tint = MailLabel::Tint::teal;
    return a;
}

TEST(MailAccountJson, RoundTripsEveryField)
{
    const auto a = fullAccount();
    // Goes through real bytes, so escaping and number formats are tested along with the keys.
    const auto back = MailAccount::fromJson(json::parseObject(json::serialize(a.toJson())));
    EXPECT_EQ(back, a);
    const auto o = a.toJson();
    // These words are the stored form. Renaming one in both writer and reader would still pass the
    // round trip, but accounts saved earlier would no longer load.
    EXPECT_EQ(o.value(QStringLiteral("kind")).toString(), QStringLiteral("imap"));
    EXPECT_EQ(o.value(QStringLiteral("tint")).toString(), QStringLiteral("teal"));
    EXPECT_EQ(o.value(QStringLiteral("outgoing")).toObject().value(QStringLiteral("security")).toString(), QStringLiteral("startTLS"));
    EXPECT_EQ(o.value(QStringLiteral("outgoing")).toObject().value(QStringLiteral("port")).toInteger(), 587);
}

TEST(MailAccountJson, OptionalKeysLeftOutAndReadAsAbsent)
{
    // The null signIn must read as absent, and the unknown key must not stop the account from
    // loading.
    const auto minimal = json::parseObject(R"({"id":"a","name":"N","address":"n@x.org","kind":"gmail",
        "server":{"host":"imap.gmail.com","port":993,"security":"tls","username":"n@x.org"},
        "signIn":null,"unknown":{"x":1}})");
    const auto a = MailAccount::fromJson(minimal);
    // Each optional is tested for presence, so a list or map that is there but empty would fail
    // this as well.
    EXPECT_FALSE(a.outgoing || a.signature || a.signatureHTML || a.aliasSignatures || a.moreSignatures || a.signIn
                 || a.sendAs || a.aliasOutgoing || a.label || a.tint);
    EXPECT_EQ(a.toJson().keys(), (QStringList{"address", "id", "kind", "name", "server"}));
}

TEST(MailAccountJson, FailuresFailTheAccount)
{
    // Kept apart from the base text, where %1 takes the server and %2 an extra field. Each extra
    // brings its own leading comma, so an empty one still leaves valid JSON.
    const char *server = R"("server":{"host":"h","port":993,"security":"tls","username":"u"})";
    const QString base = QStringLiteral(R"({"id":"a","name":"N","address":"n@x.org","kind":"imap",%1%2})");
    // One fault per row: an unknown sign-in, an unknown tint, an alias without an email, a
    // signature without its HTML, and a port given as text. A bad optional value isn't dropped
    // quietly; the account fails as a whole.
    const char *extras[] = {
        R"(,"signIn":"apple")",
        R"(,"tint":"mauve")",
        R"(,"sendAs":[{"name":"x"}])",
        R"(,"moreSignatures":[{"id":"1","name":"n"}])",
        R"(,"aliasOutgoing":{"a@x.org":{"host":"h","port":"25","security":"tls","username":"u"}})",
    };
    // The control: the base text loads without an extra, so the failures in the loop come from the
    // extras.
    EXPECT_NO_THROW(MailAccount::fromJson(json::parseObject(base.arg(QLatin1String(server), QString()).toUtf8())));
    for (const char *e : extras)
        EXPECT_THROW(MailAccount::fromJson(json::parseObject(base.arg(QLatin1String(server), QLatin1String(e)).toUtf8())),
                     DecodingError)
            << e;
    // The same strictness for required parts: an unknown kind, then a port in quotes, then a
    // server without its security.
    EXPECT_THROW(MailAccount::fromJson(json::parseObject(
                     R"({"id":"a","name":"N","address":"n@x.org","kind":"pop","server":{"host":"h","port":1,"security":"tls","username":"u"}})")),
                 DecodingError);
    EXPECT_THROW(MailAccount::fromJson(json::parseObject(
                     R"({"id":"a","name":"N","address":"n@x.org","kind":"imap","server":{"host":"h","port":"993","security":"tls","username":"u"}})")),
                 DecodingError);
    EXPECT_THROW(MailAccount::fromJson(json::parseObject(
                     R"({"id":"a","name":"N","address":"n@x.org","kind":"imap","server":{"host":"h","port":993,"username":"u"}})")),
                 DecodingError);
}

TEST(MailAccountEquality, AbsentIsNotDefault)
{
    auto a = baseAccount();
    auto b = baseAccount();
    // An absent sign-in is not equal to password, and further down an empty sendAs list is not
    // equal to none. Treating them alike would hide a change that alters the stored JSON.
    b.signIn = MailAccount::SignIn::password;
    EXPECT_FALSE(a == b);
    b = baseAccount();
    b.sendAs = QList<MailAddress>{};
    EXPECT_FALSE(a == b);
    EXPECT_EQ(a, baseAccount());
    // Equal accounts must hash alike, or sets and hash maps would miss them.
    EXPECT_EQ(qHash(a), qHash(baseAccount()));
}

TEST(MailAccountRules, NamesAndOwnAddresses)
{
    auto a = fullAccount();
    EXPECT_EQ(a.displayName(), QStringLiteral("Work"));
    // A label of spaces alone is blank once trimmed, so the account name takes over.
    a.label = QStringLiteral("   ");
    EXPECT_EQ(a.displayName(), QStringLiteral("Ann Lee"));

    const auto own = a.ownAddresses();
    ASSERT_EQ(own.size(), 2);
    EXPECT_EQ(own[0], MailAddress(QStringLiteral("Ann Lee"), QStringLiteral("ann@example.com")));
    EXPECT_TRUE(a.isOwnAddress(QStringLiteral("ANN@example.com")));
    EXPECT_TRUE(a.isOwnAddress(QStringLiteral("sales@EXAMPLE.com")));
    EXPECT_FALSE(a.isOwnAddress(QStringLiteral("bob@example.com")));

    // A name that merely repeats the address is left empty. That comparison is exact: the same
    // address in other letter case stays as the name.
    auto same = baseAccount();
    same.name = same.address;
    EXPECT_EQ(same.ownAddresses().first().name, QString());
    same.name = QStringLiteral("ANN@example.com");
    EXPECT_EQ(same.ownAddresses().first().name, QStringLiteral("ANN@example.com"));
}

TEST(MailAccountRules, AliasSignature)
{
    const auto a = fullAccount();
    // Four cases hand the account back unchanged: no sender, the account's own address in other
    // case, an alias whose signature is blank, and an address without an alias signature.
    EXPECT_EQ(a.withAliasSignature(std::nullopt), a);
    EXPECT_EQ(a.withAliasSignature(MailAddress(QString(), QStringLiteral("ANN@EXAMPLE.COM"))), a);
    EXPECT_EQ(a.withAliasSignature(MailAddress(QString(), QStringLiteral("blank@example.com"))), a);
    EXPECT_EQ(a.withAliasSignature(MailAddress(QString(), QStringLiteral("other@example.com"))), a);

    const auto sales = a.withAliasSignature(MailAddress(QString(), QStringLiteral("Sales@Example.com")));
    // The HTML loses its outer white space. The plain signature is made from it, with the tags
    // gone and &amp; turned into &.
    EXPECT_EQ(sales.signatureHTML, QStringLiteral("<p>Sales &amp; more</p>"));
    EXPECT_EQ(sales.signature, QStringLiteral("Sales & more"));
    // Putting the two signatures back gives the original again, which shows that no other field
    // was touched.
    auto rest = sales;
    rest.signature = a.signature;
    rest.signatureHTML = a.signatureHTML;
    EXPECT_EQ(rest, a);
}

TEST(MailAccountRules, AliasServer)
{
    auto a = fullAccount();
    a.kind = MailAccount::Kind::gmail;
    a.signIn = MailAccount::SignIn::google;
    // The account's own address has no entry in aliasOutgoing, so there is nothing to switch to
    // and the result is empty.
    EXPECT_FALSE(a.withAliasServer(QStringLiteral("ann@example.com")));
    const auto viaAlias = a.withAliasServer(QStringLiteral("SALES@example.COM"));
    ASSERT_TRUE(viaAlias);
    // The alias server wants its own password, so the copy can't stay a Gmail account with a
    // Google sign-in. Its outgoing server is the alias's, while the id and the incoming server
    // stay.
    EXPECT_EQ(viaAlias->kind, MailAccount::Kind::imap);
    EXPECT_EQ(viaAlias->signIn, MailAccount::SignIn::password);
    EXPECT_EQ(viaAlias->outgoing->host, QStringLiteral("smtp.sales.example.com"));
    EXPECT_EQ(viaAlias->server, a.server);
    EXPECT_EQ(viaAlias->id, a.id);
}

TEST(MailAccountRules, ServerFilesSentMail)
{
    struct Case {
        MailAccount::Kind kind;
        std::optional<MailAccount::SignIn> signIn;
        const char *incoming;
        // Absent means that no outgoing server is set, which is not the same as an empty host.
        std::optional<const char *> outgoing;
        bool files;
    };
    using K = MailAccount::Kind;
    using S = MailAccount::SignIn;
    // A Gmail kind or a Microsoft sign-in settles it whatever the host. Otherwise the outgoing
    // host decides if there is one, and the incoming host if not: imap.hotmail.com beside
    // smtp.example.com gives false, while live.com alone gives true. Hosts match as a whole domain
    // or below it, without regard to case, outer spaces or a final dot.
    const Case cases[] = {
        {K::gmail, std::nullopt, "imap.gmail.com", std::nullopt, true},
        {K::imap, S::microsoft, "mail.example.com", std::nullopt, true},
        {K::imap, S::password, "imap.example.com", "smtp-mail.outlook.com", true},
        {K::imap, S::password, "imap.example.com", "SMTP.Office365.com", true},
        {K::imap, S::password, "outlook.office365.com", std::nullopt, true},
        {K::imap, S::password, "imap.hotmail.com", "smtp.example.com", false},
        {K::imap, S::password, "live.com", std::nullopt, true},
        // A fully qualified name with its final dot, as some people type it.
        {K::imap, S::password, "imap.example.com", "smtp.office365.com.", true},
        {K::imap, S::password, " outlook.office365.com. ", std::nullopt, true},
        // A host merely ending in the same letters is someone else's server.
        {K::imap, S::password, "imap.example.com", "smtp.nothotmail.com", false},
        {K::imap, S::password, "mail.myoutlook.com", std::nullopt, false},
        {K::imap, S::password, "imap.example.com", std::nullopt, false},
    };
    // Each row starts from a fresh base account, so an outgoing server set for one doesn't leak
    // into the next.
    for (const auto &c : cases) {
        auto a = baseAccount();
        a.kind = c.kind;
        a.signIn = c.signIn;
        a.server = server(QString::fromUtf8(c.incoming));
        if (c.outgoing)
            a.outgoing = server(QString::fromUtf8(*c.outgoing));
        EXPECT_EQ(a.serverFilesSentMail(), c.files) << c.incoming << " " << c.outgoing.value_or("-");
    }
}

} // namespace

// Accounts without a chosen colour show distinct ones while any is left.
TEST(ShownAccountTint, AddressesThatHashAlikeGetDistinctTints)
{
    const auto account = [](const QString &id, const QString &address, std::optional<MailLabel::Tint> tint = {}) {
        MailAccount a;
        a.id = id;
        a.address = address;
        a.tint = tint;
        return a;
    };
    // Two addresses of one domain with the same automatic tint.
    const QString first = QStringLiteral("ann@example.com");
    QString second;
    // Tries u0, u1 and so on until one gets the same automatic tint as the first address.
    // Searching keeps the test valid if the way tints are worked out changes.
    for (int i = 0; second.isEmpty(); ++i)
        if (const QString a = QStringLiteral("u%1@example.com").arg(i); MailLabel::automaticTint(a) == MailLabel::automaticTint(first))
            second = a;
    const MailLabel::Tint same = MailLabel::automaticTint(first);
    // Any tint but the shared one will do here.
    const MailLabel::Tint other = same == MailLabel::Tint::red ? MailLabel::Tint::blue : MailLabel::Tint::red;

    const MailAccount a = account("a", first), b = account("b", second);
    // List order settles the clash: the earlier account keeps its automatic tint and the later one
    // moves.
    EXPECT_EQ(shownAccountTint(a, {a, b}), same);
    EXPECT_NE(shownAccountTint(b, {a, b}), same);
    // A chosen tint is kept, and others move off it.
    const MailAccount chosen = account("c", QStringLiteral("c@example.org"), same);
    EXPECT_EQ(shownAccountTint(chosen, {a, chosen}), same);
    // Here the account comes first and still gives way, so chosen tints are taken before automatic
    // ones are handed out.
    EXPECT_NE(shownAccountTint(a, {a, chosen}), same);
    EXPECT_FALSE(a.tint) << "nothing stored";
    // Every tint taken: the address's own again.
    QList<MailAccount> full;
    // One account for each tint leaves none free.
    for (const MailLabel::Tint t : MailLabel::allTints())
        full.append(account(MailLabel::rawValue(t), QStringLiteral("x@y"), t));
    full.append(a);
    EXPECT_EQ(shownAccountTint(a, full), same);
    // This account isn't in the list and its tint is taken there, yet a chosen tint is returned as
    // it is.
    EXPECT_EQ(shownAccountTint(account("z", first, other), full), other);
}
