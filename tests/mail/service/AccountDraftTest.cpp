// The account editor's draft and its "Also send as" list.

#include "mail/service/AccountDraft.h"

#include <gtest/gtest.h>

using namespace qb;
using Sec = MailAccount::Security;

namespace {

// An account as it would be loaded from storage, with values chosen to exercise the round trip:
// name and username equal the address, the host belongs to one of Zoho's regions, there is no
// outgoing server, and one alias has a comma in its name.
MailAccount stored()
{
    MailAccount a;
    a.id = "a1";
    a.name = "ann@example.com";
    a.address = "ann@example.com";
    a.kind = MailAccount::Kind::imap;
    a.server = {"imap.zoho.eu", 993, Sec::tls, "ann@example.com"};
    a.signature = "Ann";
    a.sendAs = QList<MailAddress>{MailAddress("Sales, EU", "sales@example.com"), MailAddress("", "info@example.com")};
    a.label = "Work";
    a.tint = MailLabel::Tint::teal;
    a.signIn = MailAccount::SignIn::microsoft;
    return a;
}

// Flattens addresses to "Name <email>", or to the bare email when there is no name, so that a
// failed comparison prints readable text.
QStringList emails(const QList<MailAddress> &list)
{
    QStringList out;
    for (const auto &a : list)
        out.append(a.name.isEmpty() ? a.email : a.name + " <" + a.email + ">");
    return out;
}

} // namespace

TEST(AccountDraft, NewDraftsAndCompleteness)
{
    AccountDraft d;
    EXPECT_EQ(d.provider, MailProvider::other);
    EXPECT_EQ(d.port, 993);
    EXPECT_EQ(d.outgoingPort, 587);
    EXPECT_EQ(d.outgoingSecurity, Sec::startTLS);
    EXPECT_FALSE(d.isComplete());
    d.address = "ann@example.com";
    d.host = "imap.example.com";
    EXPECT_TRUE(d.isComplete());
    // 0 and 65536 lie just outside the valid ports, 1 to 65535. The copy is reset from d before
    // the second check, so each port is judged on its own.
    for (qint64 bad : {0, 65536}) {
        AccountDraft p = d;
        p.port = bad;
        EXPECT_FALSE(p.isComplete());
        p = d;
        p.outgoingPort = bad;
        EXPECT_FALSE(p.isComplete());
    }
    d.outgoingPort = 65535;
    EXPECT_TRUE(d.isComplete());
    // isComplete() is no check of the address's form: a bare @ passes. A host made of spaces,
    // further down, counts as empty.
    d.address = "@";
    EXPECT_TRUE(d.isComplete());
    d.host = "   ";
    EXPECT_FALSE(d.isComplete());
}

TEST(AccountDraft, RoundTripOfAStoredAccount)
{
    const MailAccount a = stored();
    const AccountDraft d = AccountDraft::make(a);
    // The provider stays other even for a Zoho host, while the region is still read from the
    // name's ending.
    EXPECT_EQ(d.provider, MailProvider::other);
    EXPECT_EQ(d.zohoRegion, ZohoRegion::europe);
    // Name, username and outgoing host are left empty in the draft because they equal what would
    // be filled in anyway. makeAccount() puts the address and the suggested outgoing server back.
    EXPECT_TRUE(d.name.isEmpty());
    EXPECT_TRUE(d.username.isEmpty());
    EXPECT_TRUE(d.outgoingHost.isEmpty());
    EXPECT_EQ(d.outgoingPort, 587);
    // One alias per line. The name with a comma is quoted, or reading the field again would split
    // it in two.
    EXPECT_EQ(d.sendAs, u"\"Sales, EU\" <sales@example.com>\ninfo@example.com");
    EXPECT_TRUE(d.signsInWithMicrosoft);
    EXPECT_FALSE(d.signsInWithGoogle);

    const MailAccount back = d.makeAccount("a1");
    EXPECT_EQ(back.name, u"ann@example.com");
    EXPECT_EQ(back.server.username, u"ann@example.com");
    ASSERT_TRUE(back.outgoing);
    // Derived from the incoming host, imap.zoho.eu, as the stored account had no outgoing server.
    EXPECT_EQ(back.outgoing->host, u"smtp.zoho.eu");
    EXPECT_EQ(back.outgoing->username, u"ann@example.com");
    EXPECT_EQ(back.sendAs, a.sendAs);
    EXPECT_EQ(back.label, u"Work");
    EXPECT_EQ(back.tint, MailLabel::Tint::teal);
    EXPECT_EQ(back.signIn, MailAccount::SignIn::microsoft);
    EXPECT_FALSE(back.aliasOutgoing || back.aliasSignatures || back.moreSignatures);

    AccountDraft both = d;
    // With both flags set, Google is the sign-in that ends up in the account.
    both.signsInWithGoogle = true;
    EXPECT_EQ(both.makeAccount("x").signIn, MailAccount::SignIn::google);
}

TEST(AccountDraft, ProvidersAndDetections)
{
    AccountDraft d;
    // Capitals and the trailing space are ignored, and a leading "imap." becomes "smtp.". The host
    // below has no such prefix and is suggested unchanged.
    d.host = "IMAP.example.com ";
    EXPECT_EQ(d.suggestedOutgoingHost(), u"smtp.example.com");
    d.host = "mail.example.com";
    EXPECT_EQ(d.suggestedOutgoingHost(), u"mail.example.com");

    // The region has to be set before applyProvider(), which builds the host names from it.
    d.zohoRegion = ZohoRegion::europe;
    d.applyProvider(MailProvider::zoho);
    EXPECT_EQ(d.host, u"imap.zoho.eu");
    EXPECT_EQ(d.outgoingHost, u"smtp.zoho.eu");
    EXPECT_EQ(d.port, 993);
    // Going back to other keeps the servers of the last preset, so the user can edit them instead
    // of starting from empty fields.
    d.applyProvider(MailProvider::other);
    EXPECT_EQ(d.host, u"imap.zoho.eu");
    d.applyProvider(MailProvider::gmail);
    EXPECT_EQ(d.kind, MailAccount::Kind::gmail);
    EXPECT_EQ(d.host, u"imap.gmail.com");

    // A detection that names a provider fills in the preset's own servers. The incoming server
    // given along with it, port 1 included, is ignored.
    AccountDetection preset;
    preset.domain = "example.com";
    preset.source = AccountDetection::Source::mailServers;
    preset.provider = MailProvider::fastmail;
    preset.incoming = AccountDetection::Server{"ignored.example.com", 1, Sec::startTLS, {}};
    AccountDraft fromPreset;
    fromPreset.apply(preset);
    EXPECT_EQ(fromPreset.host, u"imap.fastmail.com");

    AccountDetection found;
    found.domain = "example.com";
    found.source = AccountDetection::Source::domainConfig;
    found.incoming = AccountDetection::Server{"mail.example.com", 143, Sec::startTLS, QString("ann")};
    AccountDraft fromFound;
    // Leftovers of an earlier attempt. The detection found no outgoing server, so these must go
    // back to an empty host and 587 with STARTTLS, not stay paired with a new incoming server.
    fromFound.outgoingHost = "old.example.com";
    fromFound.outgoingPort = 465;
    fromFound.apply(found);
    EXPECT_EQ(fromFound.host, u"mail.example.com");
    EXPECT_EQ(fromFound.port, 143);
    EXPECT_EQ(fromFound.username, u"ann");
    EXPECT_TRUE(fromFound.outgoingHost.isEmpty());
    EXPECT_EQ(fromFound.outgoingPort, 587);
    EXPECT_EQ(fromFound.outgoingSecurity, Sec::startTLS);
}

TEST(AccountDraft, SignatureHtmlOnlyWhenItFormats)
{
    AccountDraft d;
    d.address = "ann@example.com";
    d.host = "imap.example.com";
    d.signature = "Ann\nExample";
    // Tags that give nothing but line structure are no formatting, whatever their capitals or
    // inner spaces, so the plain signature is enough and no HTML is stored.
    d.signatureHTML = "<DIV>Ann</div><br/><blockquote >Example</blockquote><br>";
    EXPECT_FALSE(d.makeAccount("x").signatureHTML);
    d.signatureHTML = "<div><b>Ann</b></div>";
    EXPECT_EQ(d.makeAccount("x").signatureHTML, d.signatureHTML);
    // The same div counts as formatting once it has an attribute.
    d.signatureHTML = "<div class=\"x\">Ann</div>";
    EXPECT_TRUE(d.makeAccount("x").signatureHTML);
    // A signature of white space alone counts as none and takes its HTML with it, while " Ann "
    // below keeps its outer spaces.
    d.signature = " \n";
    const auto blank = d.makeAccount("x");
    EXPECT_FALSE(blank.signature || blank.signatureHTML);
    d.signature = " Ann ";
    EXPECT_EQ(d.makeAccount("x").signature, u" Ann ");
}

TEST(AlsoSendAs, ReadsAddressesInTheirUsualForms)
{
    struct Case {
        QString piece;
        QStringList expected;
    };
    // The email is found first and the rest becomes the name, stripped of the quotes, brackets,
    // dash, colon or bar around it. Two emails separated by a space give two entries, and words
    // without an email give none.
    const Case cases[] = {
        {"sales@example.com", {"sales@example.com"}},
        {"Sales Team <sales@example.com>", {"Sales Team <sales@example.com>"}},
        {"Sales Team (sales@example.com)", {"Sales Team <sales@example.com>"}},
        {"Sales – [sales@example.com]", {"Sales <sales@example.com>"}},
        {"\"Sales\": sales@example.com |", {"Sales <sales@example.com>"}},
        {"a@example.com b@example.com", {"a@example.com", "b@example.com"}},
        {"just some words", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(emails(AccountDraft::addresses(c.piece)), c.expected) << c.piece.toStdString();
}

TEST(AlsoSendAs, AliasesAndChecks)
{
    AccountDraft d;
    d.address = " Ann@Example.com ";
    EXPECT_TRUE(d.aliases().isEmpty());
    EXPECT_FALSE(d.checkAliases());

    d.sendAs = "sales@example.com, ann@EXAMPLE.com;\n\nInfo <INFO@example.com>\ninfo@example.com,";
    // The account's own address is dropped, and of two spellings of one email the first is kept
    // with its name and capitals. Blank lines and the trailing comma yield nothing.
    EXPECT_EQ(emails(d.aliases()), (QStringList{"sales@example.com", "Info <INFO@example.com>"}));
    EXPECT_FALSE(d.checkAliases());

    // A quoted name keeps its comma.
    d.sendAs = "\"Sales, EU\" <sales@example.com>; Info, EU <info@example.com>";
    // Without quotes the comma separates: "Info" stands alone as a piece without an address, and
    // just "EU" is left as the name.
    EXPECT_EQ(emails(d.aliases()), (QStringList{"Sales, EU <sales@example.com>", "EU <info@example.com>"}));
    EXPECT_EQ(d.linesWithoutAddress(), QStringList{"Info"});

    d.sendAs = "one\ntwo, sales@example.com; three\nfour and a line that is much longer than forty characters";
    EXPECT_EQ(d.linesWithoutAddress(), (QStringList{"one", "two", "three", "four and a line that is much longer than forty characters"}));
    // The message quotes three pieces at most, so the fourth is left out. The sample address
    // borrows the domain of the account's address as it was typed, capitals included.
    EXPECT_EQ(d.checkAliases(),
              u"Also send as has no email address in “one”, “two”, “three”. Write one address on each line, as Sales "
              u"<sales@Example.com> or sales@Example.com.");
    // A long piece is cut to its first 40 characters, which here ends exactly after "than".
    d.sendAs = "four and a line that is much longer than forty characters";
    EXPECT_EQ(d.checkAliases(),
              u"Also send as has no email address in “four and a line that is much longer than”. Write one address on "
              u"each line, as Sales <sales@Example.com> or sales@Example.com.");
    // With no domain to borrow, the sample falls back to example.com.
    d.address = "nobody";
    EXPECT_TRUE(d.checkAliases()->contains("sales@example.com."));

    d.provider = MailProvider::yahoo;
    EXPECT_EQ(d.aliasHelp(), u"Yahoo: the extra addresses under Settings → Mailboxes.");
    d.provider = MailProvider::other;
    EXPECT_EQ(d.aliasHelp(), u"The server must know them: aliases of the mailbox, or addresses it may send as.");
}
