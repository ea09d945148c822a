/*
 * Holds the provider presets, wording, detection rules and Zoho region lookup to tables of literal
 * expectations. Detection is tested in layers: addressDomain cuts the domain out of an address,
 * detect accepts whole domains, hostMatchesDomain accepts a server host by its ending, and
 * MailProvider::of settles on one provider for a full account. The tests share no state. Where a
 * preset may be missing the API answers with an optional, and the tests check both the present and
 * the missing case.
 */
#include "mail/model/MailProvider.h"
#include "mail/model/ZohoRegion.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

// The raws array stands in enum order, so position, numeric value and raw string are checked
// together. Inserting a provider in the middle or respelling a raw string fails here, and raws,
// the count and the loop bound must then change as one.
TEST(MailProvider, RawValuesOrderAndPresets)
{
    const char *raws[] = {"gmail", "outlook", "icloud", "yahoo", "aol", "fastmail", "zoho", "hostedMail", "other"};
    // This has to be an ASSERT: the loop below indexes allCases() up to 8, which a shorter list
    // would not survive.
    ASSERT_EQ(MailProvider::allCases().size(), 9);
    for (int i = 0; i < 9; ++i) {
        const MailProvider p = MailProvider::allCases()[i];
        EXPECT_EQ(int(MailProvider::Value(p)), i);
        EXPECT_EQ(p.rawValue(), QString::fromLatin1(raws[i]));
        EXPECT_EQ(MailProvider::fromRawValue(p.rawValue()), p);
        // Only "other" comes without a preset server and without an icon, so callers must test
        // both optionals before using them.
        EXPECT_EQ(p.incomingServer().has_value(), p != MailProvider::other);
        EXPECT_EQ(p.iconName().has_value(), p != MailProvider::other);
        if (p.appPasswordPage()) {
            EXPECT_EQ(p.appPasswordPage()->scheme(), QStringLiteral("https"));
        }
    }
    // Lookup by raw value is case-sensitive. "Gmail" and "hostedmail" differ from the real values
    // in one letter's case and still give nullopt.
    EXPECT_EQ(MailProvider::fromRawValue(u"Gmail"), std::nullopt);
    EXPECT_EQ(MailProvider::fromRawValue(u"hostedmail"), std::nullopt);

    using S = MailAccount::Security;
    // "other" is left out of this table because the loop dereferences both servers unchecked.
    // Outlook and iCloud send on 587, where the connection starts plain and is upgraded by
    // STARTTLS; the remaining six send on 465 with TLS from the start. Port and security go
    // together, so changing one alone would break sending.
    struct Ports {
        MailProvider p;
        int in, out;
        S outSecurity;
    } ports[] = {{MailProvider::gmail, 993, 465, S::tls},     {MailProvider::outlook, 993, 587, S::startTLS},
                 {MailProvider::icloud, 993, 587, S::startTLS}, {MailProvider::yahoo, 993, 465, S::tls},
                 {MailProvider::aol, 993, 465, S::tls},         {MailProvider::fastmail, 993, 465, S::tls},
                 {MailProvider::zoho, 993, 465, S::tls},        {MailProvider::hostedMail, 993, 465, S::tls}};
    for (const auto &c : ports) {
        EXPECT_EQ(c.p.incomingServer()->port, c.in) << c.p.rawValue().toStdString();
        EXPECT_EQ(c.p.incomingServer()->security, S::tls);
        EXPECT_EQ(c.p.outgoingServer()->port, c.out) << c.p.rawValue().toStdString();
        EXPECT_EQ(c.p.outgoingServer()->security, c.outSecurity);
    }
    // Hosted mail has one host for both directions, so the two presets must be edited together.
    EXPECT_EQ(MailProvider(MailProvider::hostedMail).incomingServer()->host,
              MailProvider(MailProvider::hostedMail).outgoingServer()->host);
    EXPECT_EQ(MailProvider(MailProvider::gmail).iconName(), QStringLiteral("brand-gmail"));
    EXPECT_EQ(MailProvider(MailProvider::other).title(), QStringLiteral("Other (IMAP)"));
    // Only a piece of each page address is fixed, the path for Gmail and the fragment for Zoho.
    // The loop above adds that every page present uses https.
    EXPECT_EQ(MailProvider(MailProvider::gmail).appPasswordPage()->path(), QStringLiteral("/apppasswords"));
    EXPECT_EQ(MailProvider(MailProvider::zoho).appPasswordPage()->fragment(), QStringLiteral("security"));
    EXPECT_FALSE(MailProvider(MailProvider::outlook).appPasswordPage());
}

TEST(MailProvider, PasswordWordingAndCleaning)
{
    EXPECT_EQ(MailProvider(MailProvider::gmail).passwordLabel(), QStringLiteral("App password"));
    EXPECT_EQ(MailProvider(MailProvider::gmail).passwordCaption(), QStringLiteral("16-character app password"));
    EXPECT_EQ(MailProvider(MailProvider::zoho).passwordCaption(), QStringLiteral("Password, or app-specific password"));
    // Sixteen letters in four groups, parted by a space, a tab and a line break and followed by
    // one more space, so cleaning has to remove white space of each kind inside the text as well
    // as at its end.
    const QString typed = QStringLiteral("abcd efgh\tijkl\nmnop ");
    for (const auto p : {MailProvider::gmail, MailProvider::icloud, MailProvider::yahoo, MailProvider::aol, MailProvider::fastmail})
        EXPECT_EQ(MailProvider(p).cleanedPassword(typed), QStringLiteral("abcdefghijklmnop"));
    // These four get the text back unchanged, since a space can be a real part of an ordinary
    // password. Zoho belongs here because its caption allows either kind of password. With the
    // five above, all nine providers are covered.
    for (const auto p : {MailProvider::zoho, MailProvider::outlook, MailProvider::hostedMail, MailProvider::other})
        EXPECT_EQ(MailProvider(p).cleanedPassword(typed), typed);
    // The two lists split the nine providers between them, so a new provider has to be added to
    // one of them by hand.
    for (const auto p : {MailProvider::gmail, MailProvider::outlook, MailProvider::icloud, MailProvider::zoho, MailProvider::hostedMail})
        EXPECT_TRUE(MailProvider(p).insetsIcon());
    for (const auto p : {MailProvider::yahoo, MailProvider::aol, MailProvider::fastmail, MailProvider::other})
        EXPECT_FALSE(MailProvider(p).insetsIcon());
}

TEST(MailProvider, Instructions)
{
    const auto gmail = MailProvider(MailProvider::gmail).instructions(QStringLiteral("Quillbox"));
    // Must stop the test on failure, because the lines below dereference the optional.
    ASSERT_TRUE(gmail);
    EXPECT_EQ(gmail->steps.size(), 3);
    // The name passed in ends up inside the step text, which is why the expected sentence ends in
    // "Quillbox".
    EXPECT_EQ(gmail->steps[1], QStringLiteral("Open Google's app passwords page and make one named Quillbox."));
    const auto yahoo = MailProvider(MailProvider::yahoo).instructions(QStringLiteral("Quillbox"));
    EXPECT_EQ(yahoo->summary, QStringLiteral("Yahoo signs in with an app password, not your account password."));
    EXPECT_EQ(yahoo->linkTitle, QStringLiteral("Open Yahoo Account Security"));
    EXPECT_EQ(MailProvider(MailProvider::aol).instructions(QStringLiteral("Q"))->steps[0],
              QStringLiteral("Open AOL's Account Security page."));
    const auto icloud = MailProvider(MailProvider::icloud).instructions(QStringLiteral("Q"));
    EXPECT_TRUE(icloud->steps[0].startsWith(QStringLiteral("Sign in at account.apple.com and open")));
    EXPECT_TRUE(icloud->steps[2].endsWith(QStringLiteral("must be your @icloud.com address.")));
    // Instructions can be present while linkTitle is empty, so code that shows a link must check
    // the title and not just the optional.
    EXPECT_TRUE(MailProvider(MailProvider::hostedMail).instructions(QStringLiteral("Q"))->linkTitle.isEmpty());
    EXPECT_FALSE(MailProvider(MailProvider::outlook).instructions(QStringLiteral("Q")));
    EXPECT_FALSE(MailProvider(MailProvider::other).instructions(QStringLiteral("Q")));
    // A placeholder in the application's name is not expanded again.
    EXPECT_EQ(MailProvider(MailProvider::fastmail).instructions(QStringLiteral("%1"))->steps[1],
              QStringLiteral("Choose New app password, name it %1, and give it access to Mail (IMAP, POP, SMTP)."));
}

TEST(MailProvider, AddressDomain)
{
    // The domain comes back in lower case and without the trailing space, ready for direct
    // comparison.
    EXPECT_EQ(MailProvider::addressDomain(QStringLiteral("ann@Example.COM ")), QStringLiteral("example.com"));
    EXPECT_EQ(MailProvider::addressDomain(QStringLiteral("name@")), QStringLiteral("name"));
    EXPECT_EQ(MailProvider::addressDomain(QStringLiteral("a@b@c.org")), QStringLiteral("c.org"));
    // With nothing around the @, or no @ at all, there is no domain. The caller gets nullopt, not
    // an empty string.
    EXPECT_EQ(MailProvider::addressDomain(QStringLiteral("@")), std::nullopt);
    EXPECT_EQ(MailProvider::addressDomain(QStringLiteral("nobody")), std::nullopt);
}

TEST(MailProvider, DetectFromAddressTable)
{
    struct Case {
        const char *address;
        std::optional<MailProvider::Value> provider;
    } cases[] = {
        {"ann@gmail.com", MailProvider::gmail},
        {"ANN@GOOGLEMAIL.COM", MailProvider::gmail},
        {"  ann@gmail.com  ", MailProvider::gmail},
        {"ann@outlook.com", MailProvider::outlook},
        {"ann@hotmail.co.uk", MailProvider::outlook},
        {"ann@live.fr", MailProvider::outlook},
        {"ann@msn.com", MailProvider::outlook},
        {"ann@windowslive.com", MailProvider::outlook},
        {"ann@icloud.com", MailProvider::icloud},
        {"ann@me.com", MailProvider::icloud},
        {"ann@mac.com", MailProvider::icloud},
        {"ann@yahoo.com", MailProvider::yahoo},
        {"ann@ymail.com", MailProvider::yahoo},
        {"ann@aol.com", MailProvider::aol},
        {"ann@fastmail.com", MailProvider::fastmail},
        {"ann@zoho.com", MailProvider::zoho},
        {"ann@zohomail.com", MailProvider::zoho},
        {"ann@zoho.eu", MailProvider::zoho},
        {"ann@zohomail.in", MailProvider::zoho},
        {"ann@company.com", std::nullopt},      // even when it runs on Microsoft 365
        {"ann@mail.gmail.com", std::nullopt},   // whole domains only
        {"ann@notgmail.com", std::nullopt},
        {"ann@privateemail.com", std::nullopt}, // detection never gives hostedMail
        {"nobody", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto got = MailProvider::detect(QString::fromLatin1(c.address));
        // The provider is unwrapped to its plain Value so that both sides are the same optional
        // type, and "no provider" compares equal to the nullopt in the table.
        EXPECT_EQ(got ? std::optional(MailProvider::Value(*got)) : std::nullopt, c.provider) << c.address;
    }
}

// A host matches when it equals the domain or when a dot stands right before the matching ending.
// "imap.mail.me.com" ends in ".me.com" and matches; "acme.com" also ends in "me.com", but the
// character before it is "c", so it does not. Letter case and one trailing dot are ignored, and an
// empty host matches nothing.
TEST(MailProvider, HostMatchesDomainBySuffixAtALabelBoundary)
{
    struct Case {
        const char *host;
        const char *domain;
        bool matches;
    } cases[] = {
        {"hotmail.com", "hotmail.com", true},     {"imap-mail.outlook.com", "outlook.com", true},
        {"IMAP.Gmail.COM.", "gmail.com", true},   {"nothotmail.com", "hotmail.com", false},
        {"hotmail.com.evil.net", "hotmail.com", false}, {"", "hotmail.com", false},
        {"acme.com", "me.com", false},            {"imap.mail.me.com", "me.com", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MailProvider::hostMatchesDomain(QString::fromLatin1(c.host), QString::fromLatin1(c.domain)), c.matches)
            << c.host;
    EXPECT_TRUE(MailProvider::isMicrosoftHost(QStringLiteral("outlook.office365.com")));
    EXPECT_FALSE(MailProvider::isMicrosoftHost(QStringLiteral("mail.nothotmail.com")));
}

// By default the account has no sign-in and is of kind imap, so a row that gives just host and
// address tests those two alone.
MailAccount account(const QString &host, const QString &address, std::optional<MailAccount::SignIn> signIn = {},
                    MailAccount::Kind kind = MailAccount::Kind::imap)
{
    MailAccount a;
    a.id = QStringLiteral("A");
    a.address = address;
    a.kind = kind;
    a.server.host = host;
    a.signIn = signIn;
    return a;
}

// The rows let each clue decide by itself: first sign-in or kind with a host and address that
// point nowhere, then the host with a company address, and lastly the address with an unknown
// host. Hosted mail can be reached by host here, although address detection does not give it. When
// no clue fits, the answer is "other", so there is always a provider.
TEST(MailProvider, ProviderOfAccountTable)
{
    using P = MailProvider;
    struct Case {
        MailAccount account;
        P::Value provider;
    } cases[] = {
        {account("mail.example.org", "ann@example.org", MailAccount::SignIn::google), P::gmail},
        {account("mail.example.org", "ann@example.org", {}, MailAccount::Kind::gmail), P::gmail},
        {account("imap.example.org", "ann@example.org", MailAccount::SignIn::microsoft), P::outlook},
        {account("outlook.office365.com", "ann@company.com"), P::outlook},
        {account("imap-mail.outlook.com", "ann@company.com"), P::outlook},
        {account("mail.nothotmail.com", "ann@company.com"), P::other},   // bare suffix no longer counts
        {account("imap.gmail.com", "ann@company.com"), P::gmail},
        {account("imap.mail.me.com", "ann@company.com"), P::icloud},
        {account("mail.acme.com", "ann@acme.com"), P::other},            // "me.com" inside another name
        {account("imap.mail.yahoo.co.jp", "ann@company.com"), P::yahoo},
        {account("export.imap.aol.com", "ann@company.com"), P::aol},
        {account("imap.fastmail.com", "ann@company.com"), P::fastmail},
        {account("imappro.zoho.eu", "ann@company.com"), P::zoho},
        {account("mail.privateemail.com", "ann@company.com"), P::hostedMail},
        {account("mail.company.com", "ann@gmail.com"), P::gmail},        // by address at last
        {account("mail.company.com", "ann@company.com"), P::other},
    };
    for (const auto &c : cases)
        EXPECT_EQ(P::Value(P::of(c.account)), c.provider) << c.account.server.host.toStdString();
}

TEST(ZohoRegion, DetectForHostAndTitles)
{
    // detect wants a full address and knows both the zoho and zohomail names, plus zohocloud.ca
    // for Canada.
    EXPECT_EQ(ZohoRegion::detect(QStringLiteral("ann@zoho.eu")), ZohoRegion::europe);
    EXPECT_EQ(ZohoRegion::detect(QStringLiteral("ann@zohomail.com.au")), ZohoRegion::australia);
    EXPECT_EQ(ZohoRegion::detect(QStringLiteral("ann@zohocloud.ca")), ZohoRegion::canada);
    // A .com address gives nullopt and not global, so a caller can tell "no hint" from a detected
    // region. The .com server host below does give global.
    EXPECT_EQ(ZohoRegion::detect(QStringLiteral("ann@zoho.com")), std::nullopt);
    EXPECT_EQ(ZohoRegion::detect(QStringLiteral("ann@zohomail.com")), std::nullopt);
    // A bare domain without an @ is not an address and yields no region.
    EXPECT_EQ(ZohoRegion::detect(QStringLiteral("zoho.eu")), std::nullopt);

    EXPECT_EQ(ZohoRegion::forHost(QStringLiteral("imap.zoho.com")), ZohoRegion::global);
    EXPECT_EQ(ZohoRegion::forHost(QStringLiteral("IMAP.ZOHO.COM.AU")), ZohoRegion::australia);
    EXPECT_EQ(ZohoRegion::forHost(QStringLiteral("smtp.zoho.in")), ZohoRegion::india);
    // The label rule holds for hosts here too: "notzoho.eu" ends in "zoho.eu" but has no dot
    // before it.
    EXPECT_EQ(ZohoRegion::forHost(QStringLiteral("imap.notzoho.eu")), std::nullopt);
    EXPECT_EQ(ZohoRegion::forHost(QStringLiteral("imap.example.com")), std::nullopt);

    EXPECT_EQ(ZohoRegion(ZohoRegion::europe).title(), QStringLiteral("Europe (zoho.eu)"));
    EXPECT_EQ(ZohoRegion(ZohoRegion::europe).imapHost(), QStringLiteral("imap.zoho.eu"));
    // Canada's product domain is zohocloud.ca, the same domain that detect recognises in an
    // address above.
    EXPECT_EQ(ZohoRegion(ZohoRegion::canada).mailProductDomain(), QStringLiteral("zohocloud.ca"));
    EXPECT_EQ(ZohoRegion::fromRawValue(u"japan"), ZohoRegion::japan);
    EXPECT_EQ(ZohoRegion::fromRawValue(u"Japan"), std::nullopt);
}

} // namespace
} // namespace qb
