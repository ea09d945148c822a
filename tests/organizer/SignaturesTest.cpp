/*
 * Checks which addresses of an account can sign, how a signature is stored for each, and which
 * signatures are offered for reuse. Signatures::signingAddresses yields the account's own address
 * first and its aliases after it, and the tests pass those entries on to the storing calls. Most
 * work on a plain MailAccount; the last goes through the store, where changes are written with
 * accountChanges and read back from the directory.
 */
#include "StoreFixture.h"
#include "mail/store/StoreDirectory.h"

#include "organizer/Signatures.h"
#include "mail/store/AccountChanges.h"

using namespace qb;
using namespace qb::test;

namespace {

// The alias has capitals on purpose: ids and map keys must come out in lower case.
MailAccount withAlias()
{
    MailAccount a = makeAccount("a", "ann@example.com");
    a.name = "Ann";
    a.sendAs = QList<MailAddress>{MailAddress("Ann at Work", "Ann@Work.example")};
    return a;
}

} // namespace

TEST(Signatures, AddressesNameTheAccountUnlessItsNameIsTheAddress)
{
    MailAccount a = withAlias();
    const auto addresses = Signatures::signingAddresses(a);
    ASSERT_EQ(addresses.size(), 2);
    EXPECT_EQ(addresses[0].address.name, "Ann");
    EXPECT_EQ(addresses[1].id(), "a|ann@work.example");
    EXPECT_TRUE(addresses[1].isAlias);
    a.name = "ann@example.com";
    EXPECT_EQ(Signatures::signingAddresses(a)[0].address.name, QString());
    a.name = "ANN@example.com";
    EXPECT_EQ(Signatures::signingAddresses(a)[0].address.name, "ANN@example.com") << "letter case makes another name";
}

TEST(Signatures, AnAliasKeepsContentOnlyAndAPictureIsContent)
{
    MailAccount a = withAlias();
    const SigningAddress alias = Signatures::signingAddresses(a)[1];
    // The text is blank, yet the picture alone makes the signature worth storing.
    Signatures::setSignature(a, "  ", "<div><img src=\"data:image/png;base64,AA\"></div>", alias);
    ASSERT_TRUE(a.aliasSignatures.has_value());
    EXPECT_TRUE(a.aliasSignatures->at("ann@work.example").contains("<img"));
    Signatures::setSignature(a, "Ann, at work", "", alias);
    EXPECT_TRUE(a.aliasSignatures->at("ann@work.example").contains("Ann, at work")) << "made from the text";
    EXPECT_EQ(Signatures::storedSignature(a, alias).first, "Ann, at work");
    // White space and a bare line break are no content, so for an alias this removes the entry.
    Signatures::setSignature(a, " \n", "<div><br></div>", alias);
    EXPECT_FALSE(a.aliasSignatures.has_value()) << "the last entry gone, the map with it";
    const SigningAddress own = Signatures::signingAddresses(a)[0];
    Signatures::setSignature(a, "", "", own);
    EXPECT_EQ(a.signature, QString()) << "kept as given";
    EXPECT_EQ(a.signatureHTML, QString());
}

TEST(Signatures, SourcesListContentfulSignaturesAndNamesCountFromTwo)
{
    MailAccount a = withAlias();
    a.label = "  Work  ";
    a.moreSignatures = QList<NamedSignature>{NamedSignature{"s1", "Short", "<img src=\"x.png\">"},
                                             NamedSignature{"s2", "Empty", "<div> </div>"}};
    const auto sources = Signatures::signatureSources(a);
    // The account has no signature of its own yet and "Empty" holds just a space, so "Short" is
    // the one source left; its picture counts as content. The label is trimmed before it is
    // appended.
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources[0].id, "named|a|s1");
    EXPECT_EQ(sources[0].label, QString::fromUtf8("Short · Work"));
    a.signature = "Ann";
    EXPECT_EQ(Signatures::signatureSources(a).first().id, "own|a|ann@example.com");
    EXPECT_EQ(Signatures::nextName({}), "Signature 2");
    // The number is the length of the list plus two, and entries without content count: two
    // entries give 4.
    EXPECT_EQ(Signatures::nextName(*a.moreSignatures), "Signature 4");
    EXPECT_EQ(Signatures::namedHTML(a, "s1"), "<img src=\"x.png\">");
    EXPECT_EQ(Signatures::namedHTML(a, "gone"), QString());
}

class SignatureStoreTest : public StoreTest {};

TEST_F(SignatureStoreTest, OneSignatureForManyAddressesStoresEachAccountOnce)
{
    standardAccounts();
    MailAccount a = *store->directory().account("a");
    a.sendAs = QList<MailAddress>{MailAddress({}, "alias@example.com")};
    store->accountChanges().updateAccount(a);
    // Read again after the update, so that the new alias is among the addresses.
    const auto addresses = Signatures::signingAddresses(*store->directory().account("a")) + Signatures::signingAddresses(*store->directory().account("b"));
    // Account "a" occurs twice, by its own address and by its alias, and both results must last:
    // storing one may not undo the other. The entry for "gone" has no account in the directory and
    // is passed over.
    Signatures::applySignature(store->directory(), store->accountChanges(), "<div>Best, <b>Ann</b></div>",
                               addresses + QList<SigningAddress>{{"gone", MailAddress({}, "x@y"), false}});
    EXPECT_EQ(store->directory().account("a")->signatureHTML, QString("<div>Best, <b>Ann</b></div>"));
    // The plain text is derived from the HTML given, with the tags dropped.
    EXPECT_EQ(store->directory().account("a")->signature, QString("Best, Ann"));
    EXPECT_EQ(store->directory().account("a")->aliasSignatures->at("alias@example.com"), "<div>Best, <b>Ann</b></div>");
    EXPECT_EQ(store->directory().account("b")->signatureHTML, QString("<div>Best, <b>Ann</b></div>"));
}
