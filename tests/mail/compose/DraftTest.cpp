// The draft's stored form (golden files of drafts stored by earlier
// versions) and the checks that decide whether it can be sent.

#include "mail/compose/DraftChecks.h"
#include "mail/compose/OutgoingDrafts.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace qb::test {
namespace {

// Checks how a draft survives being stored and what keeps it from being sent. The JSON tests take
// stored objects from golden() through Draft::fromJson and back through toJson, or spoil one
// member at a time to see decoding fail. The check tests build small values with account() and
// draft(), then follow them through Compose, which finds problems, splits addresses and converts
// between the editable and the sendable form, and through outgoing::messageOf, which makes the
// message itself. Each test builds its own values, so they can run in any order.
QJsonObject golden(const char *name)
{
    QFile f(sourceDir() + QStringLiteral("/tests/mail/compose/golden/") + QLatin1String(name));
    // EXPECT, because ASSERT can't be used in a function that returns a value. If the file doesn't
    // open, the caller goes on with an empty object.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QJsonDocument::fromJson(f.readAll()).object();
}

TEST(DraftJson, StoredDraftsReadAndWriteBackMemberForMember)
{
    const QJsonObject full = golden("draft-reply-all.json");
    const Draft d = Draft::fromJson(full);
    EXPECT_EQ(d.kind, Draft::Kind::replyAll);
    // Decoding leaves an entry as typed: two addresses in one string stay one entry. Splitting is
    // left to Compose::sendable and outgoing::messageOf.
    EXPECT_EQ(d.to, QStringList{QStringLiteral("Ann Example <ann@example.com>, bob@example.com")});
    ASSERT_EQ(d.attachments.size(), 1);
    EXPECT_EQ(d.attachments[0].data, QByteArray("hello world"));
    ASSERT_TRUE(d.savedAs);
    EXPECT_EQ(d.savedAs->uid, 42u);
    ASSERT_TRUE(d.remindIfNoReply);
    // The half second shows that the fraction of the stored time isn't cut off.
    EXPECT_DOUBLE_EQ(d.remindIfNoReply->secondsSinceReferenceDate(), 788918400.5);
    EXPECT_EQ(d.tracksOpens, true);
    // Written back: the same members, the id upper-case, the data Base64.
    EXPECT_EQ(d.toJson(), full);

    // An older draft: nulls for what is unset, a copy found by Message-ID.
    const Draft older = Draft::fromJson(golden("draft-older.json"));
    EXPECT_EQ(older.kind, Draft::Kind::newMessage);
    // tracksOpens is an optional too, so this asks whether it is set, not whether it is true. A
    // stored false read into it would fail here.
    EXPECT_FALSE(older.html || older.from || older.inReplyTo || older.remindIfNoReply || older.tracksOpens);
    ASSERT_TRUE(older.savedAs);
    // Without a uid the saved copy is known by its folder and Message-ID alone, so savedAs has to
    // be valid with the uid unset.
    EXPECT_FALSE(older.savedAs->uid);
    EXPECT_EQ(older.savedAs->messageID, u"<d1@example.com>");
    const QJsonObject written = older.toJson();
    // Unset members are left out when written, not written as null. The older file therefore can't
    // match its rewritten JSON, and the round trip below compares drafts instead.
    for (const char *absent : {"html", "from", "inReplyTo", "remindIfNoReply", "tracksOpens"})
        EXPECT_FALSE(written.contains(QLatin1String(absent))) << absent;
    // QJsonObject gives its keys sorted, so the list can be compared in a fixed order. It also
    // shows that no uid key is written.
    EXPECT_EQ(written.value(QStringLiteral("savedAs")).toObject().keys(),
              (QStringList{QStringLiteral("folderID"), QStringLiteral("messageID")}));
    EXPECT_EQ(Draft::fromJson(written), older);
}

TEST(DraftJson, TheKindIsOneNamedCaseAndRequiredMembersAreRequired)
{
    // A complete stored draft, so the one member changed or removed in each round is the only
    // possible cause of a failure.
    const QJsonObject base = golden("draft-older.json");
    struct Case {
        const char *name;
        QJsonObject kind;
        std::optional<Draft::Kind> reads;
    };
    // A case without a value in reads must throw. Only known names count: "reply" beside the
    // unknown "later" is one kind and reads as reply, while "reply" beside "new" is two and fails
    // just as an empty object does.
    const QList<Case> cases = {
        {"reply all", QJsonObject{{"replyAll", QJsonObject()}}, Draft::Kind::replyAll},
        {"unknown member ignored", QJsonObject{{"reply", QJsonObject()}, {"later", QJsonObject()}}, Draft::Kind::reply},
        {"inner members ignored", QJsonObject{{"forward", QJsonObject{{"x", 1}}}}, Draft::Kind::forward},
        {"empty", QJsonObject(), std::nullopt},
        {"two cases", QJsonObject{{"reply", QJsonObject()}, {"new", QJsonObject()}}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject o = base;
        o.insert(QStringLiteral("kind"), c.kind);
        if (c.reads) {
            EXPECT_EQ(Draft::fromJson(o).kind, *c.reads);
        } else {
            // expectThrow hands back the caught error, so its words can be checked as well as its
            // type.
            const auto e = expectThrow<DecodingError>([&] { Draft::fromJson(o); });
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(u"Invalid number of keys found, expected one."));
        }
    }
    for (const char *required : {"kind", "accountID", "to", "cc", "bcc", "subject", "body", "attachments", "references"}) {
        SCOPED_TRACE(required);
        // A fresh copy each round, so exactly one member is missing at a time.
        QJsonObject o = base;
        o.remove(QLatin1String(required));
        expectThrow<DecodingError>([&] { Draft::fromJson(o); });
    }
}

// Has no signature of its own; a test that needs one sets it. The address can be passed empty to
// get an account without a domain.
MailAccount account(const QString &address = QStringLiteral("me@example.com"))
{
    MailAccount a;
    a.id = QStringLiteral("acc-1");
    a.name = QStringLiteral("Me");
    a.address = address;
    return a;
}

// The default body keeps the empty-message check out of the way of tests that are about
// recipients.
Draft draft(QStringList to, QString body = QStringLiteral("Hello"))
{
    Draft d;
    d.accountID = QStringLiteral("acc-1");
    d.to = std::move(to);
    d.body = std::move(body);
    return d;
}

// Rows with two faults fix the order of the checks: the account comes before the recipients, and
// To before Cc. A problem of nullopt means that the draft may be sent.
TEST(DraftChecks, TheSendCheckAnswersTheFirstProblemInItsOwnWords)
{
    MailAccount signing = account();
    signing.signature = QStringLiteral("Best,\nMe");
    struct Case {
        const char *name;
        Draft draft;
        bool hasAccount;
        std::optional<QString> problem;
    };
    Draft badCc = draft({QStringLiteral("ann@example.com")});
    badCc.cc = {QStringLiteral("nodomain")};
    // Copied from badCc, so both fields are bad and the answer shows which one is looked at first.
    Draft badBoth = badCc;
    badBoth.to = {QStringLiteral("worse")};
    // This and the next draft have no text at all and may still go: the forward as it is, the
    // reply because of its attachment.
    Draft forward = draft({QStringLiteral("ann@example.com")}, QString());
    forward.kind = Draft::Kind::forward;
    Draft attached = draft({QStringLiteral("ann@example.com")}, QString());
    attached.kind = Draft::Kind::reply;
    attached.attachments.append(OutgoingAttachment{QUuid::createUuid(), QStringLiteral("a.txt"), QStringLiteral("text/plain"), "x", {}});
    // Text counts only up to a "--" line: "Hi\n--\nBest" has "Hi" above it and passes, "--\nHi"
    // has nothing above it and is empty. Entries are trimmed before they are named, so "  nodomain
    // " is reported without its spaces, and entries that are all blanks count as no recipient.
    const QList<Case> cases = {
        {"no account, even with bad recipients", draft({QStringLiteral("nodomain")}), false,
         QStringLiteral("Choose an account to send from.")},
        {"two addresses in one entry", draft({QStringLiteral("Ann <ann@example.com>, bob@example.com")}), true, std::nullopt},
        {"an address without domain", draft({QStringLiteral("  nodomain "), QStringLiteral("bob@example.com")}), true,
         QStringLiteral("“nodomain” is not an email address.")},
        {"bad Cc after good To", badCc, true, QStringLiteral("“nodomain” is not an email address.")},
        {"bad To before bad Cc", badBoth, true, QStringLiteral("“worse” is not an email address.")},
        {"only blank entries", draft({QStringLiteral("   "), QString()}), true, QStringLiteral("Add at least one recipient.")},
        {"two newlines and the signature", draft({QStringLiteral("a@example.com")}, QStringLiteral("\n\nBest,\nMe")), true,
         QStringLiteral("The message is empty.")},
        {"text, a rule, a signature", draft({QStringLiteral("a@example.com")}, QStringLiteral("Hi\n--\nBest")), true, std::nullopt},
        {"a rule first, text after", draft({QStringLiteral("a@example.com")}, QStringLiteral("--\nHi")), true,
         QStringLiteral("The message is empty.")},
        {"an empty forward", forward, true, std::nullopt},
        {"an empty reply with an attachment", attached, true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row that has an account gets the signing one, which is why the body "\n\nBest,\nMe"
        // is nothing but the signature and counts as empty.
        EXPECT_EQ(Compose::sendProblem(c.draft, c.hasAccount ? std::optional(signing) : std::nullopt), c.problem);
    }
    // Without a signature of its own the app's line is what a blank body holds.
    Draft sentWith = draft({QStringLiteral("a@example.com")}, QStringLiteral("\n\n") + Compose::plainSignature(account()));
    EXPECT_TRUE(Compose::plainSignature(account()).startsWith(u"Sent with "));
    EXPECT_EQ(Compose::sendProblem(sentWith, account()), QStringLiteral("The message is empty."));
}

TEST(DraftChecks, AddressesSplitTrimAndLooseOnesNeverFail)
{
    // The comma inside the quotes belongs to the name and the one after the address separates. The
    // blank second entry adds nothing, so two addresses come out.
    const auto checked = Compose::checkedAddresses({QStringLiteral("\"Doe, Ann\" <ann@example.com>,\tbob@example.com"),
                                                    QStringLiteral("  ")});
    ASSERT_EQ(checked.size(), 2);
    EXPECT_EQ(checked[0].name, u"Doe, Ann");
    EXPECT_EQ(checked[1].email, u"bob@example.com");
    // The piece without a domain is kept, with its text as the email and no name, where
    // Compose::sendable would throw.
    const auto loose = Compose::looseAddresses({QStringLiteral("bob@example.com, nodomain")});
    ASSERT_EQ(loose.size(), 2);
    EXPECT_EQ(loose[1].name, QString());
    EXPECT_EQ(loose[1].email, u"nodomain");
    // Message-IDs carry the account's domain, or localhost.
    EXPECT_TRUE(outgoing::newMessageID(account()).endsWith(u"@example.com>"));
    EXPECT_TRUE(outgoing::newMessageID(account(QString())).endsWith(u"@localhost>"));
}

TEST(DraftChecks, TheMessageOfADraftCarriesEveryAddressOfEveryEntry)
{
    // Sends made without the composer (quick replies, scheduled sends) reach
    // the store with entries as typed.
    Draft d = draft({QStringLiteral("Ann <ann@example.com>, bob@example.com")});
    d.bcc = {QStringLiteral("\"Doe, Cy\" <cy@example.com>, dee@example.com")};
    const OutgoingMessage m = outgoing::messageOf(d, account(), QStringLiteral("<1@example.com>"));
    // The envelope list holds bare addresses without names and includes Bcc, since those people
    // need the message delivered too.
    EXPECT_EQ(outgoing::recipientAddresses(m),
              (QStringList{"ann@example.com", "bob@example.com", "cy@example.com", "dee@example.com"}));
    EXPECT_EQ(m.to[0].name, u"Ann");

    // One good piece and one bad in the same entry: the bad one is enough to refuse the whole
    // message.
    d.cc = {QStringLiteral("eve@example.com, half@")};
    try {
        outgoing::messageOf(d, account(), QStringLiteral("<1@example.com>"));
        ADD_FAILURE() << "a piece that isn't an address went out";
    } catch (const ComposeError &e) {
        // Both the case and the words are checked, as the text names the failing piece and not the
        // whole entry.
        EXPECT_EQ(e.errorCase(), ComposeError::Case::invalidAddress);
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("\u201chalf@\u201d is not an email address."));
    }
    // Saved, a half-typed address stays as typed.
    const OutgoingMessage kept = outgoing::messageOf(d, account(), QStringLiteral("<1@example.com>"), false);
    // The last argument, false, turns the address check off, so the good piece and the half-typed
    // one both come through.
    ASSERT_EQ(kept.cc.size(), 2);
    EXPECT_EQ(kept.cc[1].email, u"half@");
    // A draft nobody is named in yet must be possible to save, so an empty To is no error here.
    EXPECT_NO_THROW(outgoing::messageOf(draft({}), account(), QStringLiteral("<1@example.com>"), false));
}

TEST(DraftChecks, ASendableDraftComesBackEditableWithItsPicturesInTheBody)
{
    Draft d = draft({QStringLiteral("Ann <ann@example.com>, bob@example.com")});
    d.attachments.append(OutgoingAttachment{QUuid::createUuid(), QStringLiteral("a.txt"), QStringLiteral("text/plain"), "x", {}});
    // The picture sits in the body as a data: address, the form the editable draft uses. Sending
    // turns it into an attachment that the HTML refers to by its content ID.
    d.html = QStringLiteral("<p>Map:</p><img src=\"data:image/png;base64,iVBORw0KGgo=\"><p>bye</p>");
    const Draft out = Compose::sendable(d);
    EXPECT_EQ(out.to, (QStringList{QStringLiteral("Ann <ann@example.com>"), QStringLiteral("bob@example.com")}));
    // One attachment of the draft's own and one made from the picture.
    ASSERT_EQ(out.attachments.size(), 2);
    EXPECT_EQ(out.attachments[0], d.attachments[0]);   // the draft's own first
    ASSERT_TRUE(out.attachments[1].contentID);
    EXPECT_TRUE(out.html->startsWith(u"<div style=\"font-family: "));
    EXPECT_TRUE(out.html->contains(QStringLiteral("src=\"cid:") + *out.attachments[1].contentID));
    EXPECT_FALSE(out.html->contains(u"data:"));

    // editable has to undo both the styled div around the body and the moved picture. If the
    // picture stayed among the attachments, sending again would add it a second time.
    Draft back = Compose::editable(out);
    EXPECT_EQ(back.html, d.html);
    EXPECT_EQ(back.attachments, d.attachments);
    // The split of To isn't undone: one entry went in, and two come back.
    EXPECT_EQ(back.to, out.to);
    expectThrow<ComposeError>([] { Compose::sendable(draft({QStringLiteral("nodomain")})); });
}

TEST(DraftChecks, SizeWarningAndPastedPictureNames)
{
    auto sized = [](qsizetype n) {
        OutgoingAttachment a;
        a.data = QByteArray(n, 'x');
        return a;
    };
    // Exactly 25,000,000 bytes pass; one byte more gives the warning. Megabytes are decimal and
    // rounded, which is why the text for 25,000,001 still says 25 MB and 1,234,567 shows as 1.2
    // MB.
    EXPECT_FALSE(Compose::sizeProblem({sized(20'000'000), sized(5'000'000)}));
    const auto over = Compose::sizeProblem({sized(20'000'000), sized(5'000'001)});
    ASSERT_TRUE(over);
    EXPECT_EQ(*over, u"The attachments add up to 25 MB. Most mail servers refuse messages over 25 MB.");
    EXPECT_EQ(Compose::sizeText(1'234'567), u"1.2 MB");

    // The name depends on what this set holds, so the test adds each name before asking for the
    // next: no number at first, then 2, then 3.
    QSet<QString> used;
    const auto first = Compose::pastedImage("png", QStringLiteral("image/png"), used);
    EXPECT_EQ(first.filename, u"Pasted Image.png");
    EXPECT_EQ(first.mimeType, u"image/png");
    used.insert(first.filename);
    EXPECT_EQ(Compose::pastedImage("png", QStringLiteral("image/png"), used).filename, u"Pasted Image 2.png");
    used.insert(QStringLiteral("Pasted Image 2.png"));
    EXPECT_EQ(Compose::pastedImage("png", QStringLiteral("image/png"), used).filename, u"Pasted Image 3.png");
}

} // namespace
} // namespace qb::test
