// Reply, reply-all and forward drafts: who they go to, from which address,
// subject, quote, header block, threading and signatures.

#include "StoreFixture.h"

#include "mail/compose/ComposeBuilders.h"
#include "mail/text/ComposeHTML.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// The account most tests reply from. Its signature has stray blanks and a final newline, so the
// bodies expected below also show that it is trimmed.
MailAccount me()
{
    MailAccount a = makeAccount("a", "me@work.test");
    a.name = "Me";
    a.signature = "  Me\nWork Ltd  \n";
    return a;
}

// A mail from Bea to the account's own address, with UID 7. edit runs after the defaults are set,
// so a test can replace or reset any of them. Its own default is an empty function, which throws
// when called, hence the check.
MailMessage received(const std::function<void(MailMessageFields &)> &edit = {})
{
    return makeMessage("a/INBOX", 7, "a", 0, [&](MailMessageFields &f) {
        f.from = MailAddress("Bea Brook", "bea@else.test");
        f.to = {MailAddress("", "me@work.test")};
        f.subject = "Plans";
        f.body = "Line one\n\nLine two";
        f.messageID = "<m7@else.test>";
        if (edit)
            edit(f);
    });
}

TEST(ComposeBuildersTest, SubjectsGetOnePrefixAndQuotesMarkEveryLine)
{
    // A prefix is recognised in any capitals and without a space after its colon, and is then kept
    // as written. Only the prefix asked for counts: a reply to "Fwd: Plans" still gets Re: in
    // front, and Fw: is not taken for Fwd:, which gives "Fwd: Fw: Plans".
    const struct {
        const char *subject, *reply, *forward;
    } cases[] = {
        {"Plans", "Re: Plans", "Fwd: Plans"},
        {"re: Plans", "re: Plans", "Fwd: re: Plans"},
        {"Re:Plans", "Re:Plans", "Fwd: Re:Plans"},
        {"Fwd: Plans", "Re: Fwd: Plans", "Fwd: Plans"},
        {"Fw: Plans", "Re: Fw: Plans", "Fwd: Fw: Plans"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Compose::prefixedSubject(c.subject, "Re"), c.reply) << c.subject;
        EXPECT_EQ(Compose::prefixedSubject(c.subject, "Fwd"), c.forward) << c.subject;
    }
    // An empty line gets a bare mark without a space after it, and a line already quoted goes one
    // level deeper.
    EXPECT_EQ(Compose::quotedText("one\n\n> two"), "> one\n>\n> > two");
    EXPECT_EQ(Compose::quotedText(""), ">");
}

TEST(ComposeBuildersTest, HTMLTooHeavyForTheEditorIsQuotedAsItsText)
{
    QString attributeBomb = QStringLiteral("<p>Hello there</p><img");
    for (int i = 0; i < 20000; ++i)
        attributeBomb += QStringLiteral(" a%1").arg(i);
    attributeBomb += QLatin1Char('>');
    QString long_ = QStringLiteral("<p>Hello there</p>");
    while (long_.size() <= 1024 * 1024)
        long_ += QStringLiteral("<p>%1</p>").arg(QString(200, QLatin1Char('w')));
    const struct {
        const char *name;
        QString html;
    } cases[] = {{"a tag with thousands of attributes", attributeBomb}, {"more than a megabyte", long_}};
    MailAccount account = me();
    // The HTML signature gives the draft an HTML part although the quote itself falls back to
    // text.
    account.signatureHTML = "<b>Me</b>";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // With a text part the quote can use that; with an empty one the words have to come out of
        // the heavy HTML.
        for (const bool plainBody : {false, true}) {
            const MailMessage m = received([&](MailMessageFields &f) {
                f.html = c.html;
                f.body = plainBody ? "Hello there" : "";
            });
            const Draft d = Compose::reply(m, false, account, true, {});
            // The date goes through the code's own formatter, so the test does not depend on how
            // dates are written.
            const QString attribution = "On " + Compose::quoteDate(m->date) + ", Bea Brook <bea@else.test> wrote:";
            EXPECT_TRUE(d.body.contains(attribution + "\n> Hello there")) << d.body.left(300).toStdString();
            ASSERT_TRUE(d.html);
            EXPECT_FALSE(d.html->contains("<p>Hello there</p>")) << "the quote is the message's text, not its page";
            EXPECT_FALSE(d.html->contains("a19999"));
            EXPECT_TRUE(d.html->contains("wrote:"));
            EXPECT_TRUE(d.html->contains("Hello there"));
        }
    }
}

TEST(ComposeBuildersTest, RepliesGoToTheRightPeopleAndNeverToTheUser)
{
    const MailAccount account = me();
    // In the own sent mail the sender matches the account despite its capitals, so the reply goes
    // to that mail's recipients, and the one listed twice appears once. In the last row Bea comes
    // first and the user is dropped from To. From Cc, Cee goes because the same address in lower
    // case is already in To, and the user's plus variant goes as well. Dee, Jr stays, with the
    // name quoted because of its comma.
    const struct {
        const char *name;
        std::function<void(MailMessageFields &)> edit;
        bool all;
        QStringList to, cc;
    } cases[] = {
        {"sender", {}, false, {"Bea Brook <bea@else.test>"}, {}},
        {"reply-to wins", [](MailMessageFields &f) { f.replyTo = {MailAddress("", "list@else.test")}; }, false,
         {"list@else.test"}, {}},
        {"own sent mail goes to its recipients",
         [](MailMessageFields &f) {
             f.from = MailAddress("Me", "ME@work.test");
             f.to = {MailAddress("", "c@x.test"), MailAddress("", "c@x.test")};
             f.cc = {MailAddress("", "d@x.test")};
         },
         true, {"c@x.test"}, {"d@x.test"}},
        {"reply all drops the user and repeats",
         [](MailMessageFields &f) {
             f.to = {MailAddress("", "me@work.test"), MailAddress("", "c@x.test")};
             f.cc = {MailAddress("Cee", "C@X.TEST"), MailAddress("Dee, Jr", "d@x.test"),
                     MailAddress("", "me+news@work.test")};
         },
         true, {"Bea Brook <bea@else.test>", "c@x.test"}, {"\"Dee, Jr\" <d@x.test>"}},
    };
    for (const auto &c : cases) {
        const Draft d = Compose::reply(received(c.edit), c.all, account, true, {});
        EXPECT_EQ(d.to, c.to) << c.name;
        EXPECT_EQ(d.cc, c.cc) << c.name;
        EXPECT_EQ(d.kind, c.all ? Draft::Kind::replyAll : Draft::Kind::reply) << c.name;
    }
}

TEST(ComposeBuildersTest, AReplyQuotesThreadsAndSignsAndAForwardCarriesTheHeaderBlock)
{
    const MailAccount account = me();
    const Draft reply = Compose::reply(received(), false, account, true, {});
    EXPECT_EQ(reply.subject, "Re: Plans");
    EXPECT_EQ(reply.inReplyTo, "<m7@else.test>");
    EXPECT_EQ(reply.references, QStringList{"<m7@else.test>"});
    // from stays unset when the reply leaves from the account's own address; the alias and variant
    // cases further down set it.
    EXPECT_FALSE(reply.from);
    const QString attribution = "On " + Compose::quoteDate(received()->date) + ", Bea Brook <bea@else.test> wrote:";
    // From the top: line breaks that leave room to type, the trimmed signature, the attribution,
    // then the quote. The signature thus sits above the quoted mail, not at the end.
    EXPECT_EQ(reply.body, "\n\nMe\nWork Ltd\n\n" + attribution + "\n> Line one\n>\n> Line two");
    EXPECT_FALSE(reply.html) << "no HTML in the message and no HTML signature";

    const Draft unsigned_ = Compose::reply(received(), false, account, false, {});
    EXPECT_TRUE(unsigned_.body.startsWith("\n\nOn "));

    // An HTML message is quoted in a cite block, the plain parts escaped.
    const Draft html = Compose::reply(received([](MailMessageFields &f) {
                                          f.html = "<p>Hi <b>there</b></p>";
                                          // Without a message ID there is nothing to thread to, so
                                          // inReplyTo and references must both stay empty.
                                          f.messageID.reset();
                                          // The name lands in the HTML attribution, where an
                                          // unescaped angle bracket would open a tag.
                                          f.from = MailAddress("A<B", "ab@else.test");
                                      }),
                                      false, account, true, {});
    ASSERT_TRUE(html.html);
    EXPECT_TRUE(html.html->contains("<blockquote type=\"cite\">")) << html.html->toStdString();
    EXPECT_TRUE(html.html->contains("<b>there</b>"));
    EXPECT_TRUE(html.html->contains("A&lt;B")) << html.html->toStdString();
    EXPECT_FALSE(html.inReplyTo);
    EXPECT_TRUE(html.references.isEmpty());

    // What was received goes into the editor's page inert, quoted or forwarded.
    const auto hostile = received([](MailMessageFields &f) {
        // Every active part calls steal(), so one search for that word covers the event handlers,
        // the script element and the javascript: address together.
        f.html = "<p onclick=\"steal()\">Hi</p><img src=x onerror=\"steal()\"><script>steal()</script>"
                 "<a href=\"javascript:steal()\">link</a>";
    });
    for (const Draft &d : {Compose::reply(hostile, false, account, true, {}), Compose::forward(hostile, account, true, {})}) {
        ASSERT_TRUE(d.html);
        EXPECT_FALSE(d.html->contains("steal")) << d.html->toStdString();
        EXPECT_TRUE(d.html->contains("Hi"));
    }

    for (const bool withCc : {false, true}) {
        const Draft fwd = Compose::forward(received([&](MailMessageFields &f) {
                                               if (withCc)
                                                   f.cc = {MailAddress("", "c@x.test")};
                                           }),
                                           account, false, {});
        EXPECT_EQ(fwd.subject, "Fwd: Plans");
        EXPECT_TRUE(fwd.to.isEmpty());
        // The block starts at index 2, after two empty lines. Index 7 holds either the Cc row or
        // the empty line that closes the block, so a mail without Cc shows no empty Cc row.
        const QStringList lines = fwd.body.split('\n');
        ASSERT_GE(lines.size(), 8);
        EXPECT_EQ(lines[2], "---------- Forwarded message ----------");
        EXPECT_EQ(lines[3], "From: Bea Brook <bea@else.test>");
        EXPECT_EQ(lines[5], "Subject: Plans");
        EXPECT_EQ(lines[6], "To: me@work.test");
        EXPECT_EQ(lines[7], withCc ? "Cc: c@x.test" : "");
        EXPECT_TRUE(fwd.body.endsWith("\n\nLine one\n\nLine two")) << "not quoted";
    }
}

TEST(ComposeBuildersTest, RepliesToAnAliasOrVariantSendFromItWithItsSignature)
{
    MailAccount account = me();
    account.sendAs = QList<MailAddress>{MailAddress("Sales", "sales@work.test")};
    // The signature is stored under the lower-case address while the mail names it in capitals:
    // the lookup ignores case, and the draft takes the spelling and name from sendAs. The body
    // gets the HTML signature turned into text.
    account.aliasSignatures = std::map<QString, QString>{{"sales@work.test", "<p>Sales team</p>"}};
    const Draft alias = Compose::reply(received([](MailMessageFields &f) {
                                           f.to = {MailAddress("", "SALES@work.test")};
                                       }),
                                       false, account, true, {});
    EXPECT_EQ(alias.from, MailAddress("Sales", "sales@work.test"));
    EXPECT_TRUE(alias.body.startsWith("\n\nSales team\n\nOn ")) << alias.body.toStdString();

    // Two forms count as the user's own: a tag after a plus sign, and the user's name as a
    // subdomain with something before the at sign. An empty tag, an empty front part, the plain
    // address itself and another domain do not.
    const struct {
        const char *address;
        bool variant;
    } variants[] = {
        {"me+news@work.test", true}, {"shop@me.work.test", true}, {"me+@work.test", false},
        {"@me.work.test", false},    {"me@work.test", false},     {"me+x@gmail.com", false},
    };
    for (const auto &v : variants)
        EXPECT_EQ(Compose::ownAddressVariant(v.address, account).has_value(), v.variant) << v.address;
    // The same address on a Gmail account has no such variant, so the kind of account decides as
    // well.
    const MailAccount gmail = makeAccount("g", "me@work.test", MailAccount::Kind::gmail);
    EXPECT_FALSE(Compose::ownAddressVariant("me+news@work.test", gmail));

    const Draft variant = Compose::reply(received([](MailMessageFields &f) {
                                             f.to = {MailAddress("", "Me+News@work.test")};
                                         }),
                                         false, account, true, {});
    // Unlike an alias, a variant keeps the spelling found in the mail, and it takes the account's
    // name.
    EXPECT_EQ(variant.from, MailAddress("Me", "Me+News@work.test"));
    // The From menu keeps the variant selectable, after its account's senders.
    const QList<Compose::Sender> senders = Compose::senders({account, makeAccount("b", "b@x.test")}, variant);
    ASSERT_EQ(senders.size(), 4);
    EXPECT_EQ(senders[2].address.email, "Me+News@work.test");
    EXPECT_EQ(senders[3].accountID, "b");
    // The ID joins the account ID and the address with a bar and puts the address in lower case,
    // so capitals make no second sender.
    EXPECT_EQ(Compose::senderID(variant, account), "a|me+news@work.test");
}

TEST(ComposeBuildersTest, ReplyAllIsOfferedOnlyWhenItReachesSomeoneElse)
{
    const MailAccount account = me();
    // Bea wrote to the user alone, so a reply to all would reach the same person as a plain reply.
    EXPECT_FALSE(Compose::offersReplyAll(received(), account));
    EXPECT_TRUE(Compose::offersReplyAll(
        received([](MailMessageFields &f) { f.cc = {MailAddress("", "c@x.test")}; }), account));
    // The Cc address is the sender's in other capitals, so it adds nobody.
    EXPECT_FALSE(Compose::offersReplyAll(
        received([](MailMessageFields &f) { f.cc = {MailAddress("", "BEA@else.test")}; }), account));
}

TEST(ComposeBuildersTest, NewDraftsCarryTheSignatureOnlyWhenAsked)
{
    MailAccount account = me();
    account.signatureHTML = "<b>Me</b>";
    // The text part uses the plain signature and the HTML part the HTML one, each after two empty
    // lines; with both present neither is derived from the other.
    const Draft signed_ = Compose::newMessage(account, true, {});
    EXPECT_EQ(signed_.accountID, "a");
    EXPECT_EQ(signed_.body, "\n\nMe\nWork Ltd");
    EXPECT_EQ(signed_.html, "<div><br></div><div><br></div><b>Me</b>");
    const Draft plain = Compose::newMessage(account, false, {});
    EXPECT_TRUE(plain.body.isEmpty());
    EXPECT_FALSE(plain.html);
    // Without an account the request for a signature has no effect here.
    const Draft none = Compose::newMessage(std::nullopt, true, {});
    EXPECT_TRUE(none.accountID.isEmpty());
    EXPECT_TRUE(none.body.isEmpty());
}

TEST(ComposeBuildersTest, TheUsersOwnWordsInAReplyLeaveOutTheQuoteAndSignature)
{
    // The text is cut at the attribution line, and line breaks and runs of blanks shrink to one
    // space.
    const QString reply = "Sounds good,\n  see you then.\n\nOn Mon, 3 Nov 2026, Ann wrote:\n> Lunch?\n> Ann";
    EXPECT_EQ(Compose::draftOwnText(reply, ""), "Sounds good, see you then.");
    // The body has two blanks inside the name and the signature one, so the signature is matched
    // without regard to spacing.
    EXPECT_EQ(Compose::draftOwnText("Yes.\n-- \nBo  Smith\nOn Mon, Ann wrote:\n> Lunch?", "-- \nBo Smith"), "Yes.");
    // "wrote:" in the middle of a sentence is no attribution, so nothing is cut.
    EXPECT_EQ(Compose::draftOwnText("He wrote: nothing", ""), "He wrote: nothing");
}

// The shared "Sent with" setting, as the settings store keeps it.
class AppLineSetting {
public:
    // The builders are handed no settings, so the choice reaches them as shared state.
    // Constructing this object sets it, and the object has to stay alive while the drafts are
    // built, because its destructor changes the value again.
    explicit AppLineSetting(bool on)
    {
        defaults = std::make_unique<UserDefaults>(dir.path() + "/defaults.json");
        prefs = std::make_unique<MailPreferences>(*defaults);
        prefs->setAddsAppSignature(on);
    }
    // Sets the value to true whatever it was before, so a case that ran with the line off does not
    // affect the next test.
    ~AppLineSetting() { prefs->setAddsAppSignature(true); }

private:
    // Members are destroyed in reverse order: prefs goes before the defaults it was built on, and
    // the directory with their file goes last.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> prefs;
};

// The shared tracker setting, as the settings store keeps it.
class TrackerSetting {
public:
    // Keep the object alive while drafts are built: the choice is shared state, and the destructor
    // turns blocking back on.
    explicit TrackerSetting(bool blocks)
    {
        defaults = std::make_unique<UserDefaults>(dir.path() + "/defaults.json");
        prefs = std::make_unique<MailPreferences>(*defaults);
        prefs->setBlocksTrackers(blocks);
    }
    ~TrackerSetting() { prefs->setBlocksTrackers(true); }

private:
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MailPreferences> prefs;
};

TEST(ComposeBuildersTest, QuotedHTMLLosesTheTrackersTheReadingViewLeftOut)
{
    const MailAccount account = me();
    const auto tracked = received([](MailMessageFields &f) {
        // The photo of 400 by 300 has to stay. The four trackers differ in their marks: a size of
        // 1 by 1, a hidden style in a tag with capitals and single quotes, an open-tracking path
        // without any size, and an unquoted width of 1.
        f.html = "<html><body><p>Our offer</p>"
                 "<img src=\"https://news.example/p/photo.jpg\" width=\"400\" height=\"300\">"
                 "<img src=\"https://t.example/o/1\" width=\"1\" height=\"1\">"
                 "<IMG SRC='https://t.example/o/2' style='display:none'>"
                 "<img src=\"https://list.example/track/open?u=7\">"
                 "<img src=\"https://pixel.example/x.gif\" width=1>"
                 "</body></html>";
    });
    const QStringList trackers{"/o/1", "/o/2", "/track/open", "pixel.example"};
    // With blocking off the same images must remain, so it is the setting that removes them and
    // not the general treatment of quoted HTML.
    for (const bool blocks : {true, false}) {
        const TrackerSetting setting(blocks);
        for (const Draft &d : {Compose::reply(tracked, false, account, false, {}), Compose::forward(tracked, account, false, {})}) {
            ASSERT_TRUE(d.html);
            EXPECT_TRUE(d.html->contains("photo.jpg")) << d.html->toStdString();
            EXPECT_TRUE(d.html->contains("Our offer"));
            for (const QString &t : trackers)
                EXPECT_EQ(d.html->contains(t), !blocks) << t.toStdString() << " " << d.html->toStdString();
        }
    }
}

TEST(ComposeBuildersTest, SignatureBlocksFallBackToTheSentWithLineOnlyWithoutAnySignature)
{
    const QString spacer = "<div><br></div><div><br></div>";
    // A null pointer leaves a signature unset, and one of blanks alone counts as missing too. The
    // app line appears only if both signatures are missing, the setting is on and a signature was
    // asked for. A plain signature by itself yields no HTML block, and an HTML one by itself
    // yields no plain line; the empty half is not filled with the app line.
    const struct {
        const char *plain, *html;
        bool appLine, include;
        const char *line;
        std::optional<QString> block;
    } cases[] = {
        {" Me\n", nullptr, true, true, "\n\nMe", std::nullopt},
        {nullptr, " <b>Me</b> ", true, true, "", spacer + "<b>Me</b>"},
        {"Me", "<b>Me</b>", true, true, "\n\nMe", spacer + "<b>Me</b>"},
        {nullptr, nullptr, true, true, "\n\nSent with Quillbox", spacer + "<div>Sent with Quillbox</div>"},
        {" \n", "  ", true, true, "\n\nSent with Quillbox", spacer + "<div>Sent with Quillbox</div>"},
        {nullptr, nullptr, false, true, "", std::nullopt},
        {"Me", "<b>Me</b>", true, false, "", std::nullopt},
        {nullptr, nullptr, true, false, "", std::nullopt},
    };
    const Compose::AppIdentity named{"Quillbox", ""};
    for (const auto &c : cases) {
        AppLineSetting setting(c.appLine);
        MailAccount account = makeAccount("a", "me@work.test");
        if (c.plain)
            account.signature = QString::fromUtf8(c.plain);
        if (c.html)
            account.signatureHTML = QString::fromUtf8(c.html);
        const std::string label = std::string(c.plain ? c.plain : "-") + "|" + (c.html ? c.html : "-") + "|"
            + (c.appLine ? "app" : "") + (c.include ? "+" : "");
        EXPECT_EQ(Compose::sentWithLine(account, c.include, named), QString::fromUtf8(c.line)) << label;
        EXPECT_EQ(Compose::withSpacer(account, c.include, named), c.block) << label;
        // A new draft has to carry exactly what the two helpers return.
        const Draft fresh = Compose::newMessage(account, c.include, named);
        EXPECT_EQ(fresh.body, QString::fromUtf8(c.line)) << label;
        EXPECT_EQ(fresh.html, c.block) << label;
    }

    // With the maker's site the name links to it; a reply carries the line
    // above its attribution.
    const Compose::AppIdentity site{"Quillbox", "quillbox.example"};
    EXPECT_EQ(Compose::sentWithHTML(site), "<div>Sent with <a href=\"https://quillbox.example\">Quillbox</a></div>");
    // This account has no signature of either kind, so the reply falls back to the app line.
    MailAccount bare = makeAccount("a", "me@work.test");
    const Draft reply = Compose::reply(received(), false, bare, true, site);
    EXPECT_TRUE(reply.body.startsWith("\n\nSent with Quillbox\n\nOn ")) << reply.body.toStdString();
    // Another name is another application's: nothing is left of the one before.
    EXPECT_EQ(Compose::sentWithHTML({"Other", ""}), "<div>Sent with Other</div>");
}

TEST(ComposeBuildersTest, APrefillReplacesRecipientsAndGoesBeforeTheSignature)
{
    Draft fresh = Compose::newMessage(me(), true, {});
    fresh.html = "<div><br></div><div><br></div><div>Me</div>";
    fresh.to = {"old@x.test"};
    Mailto prefill;
    prefill.to = {"ann@x.test"};
    prefill.cc = {"cy@x.test"};
    prefill.subject = "Tickets";
    prefill.body = "Two for Friday, <please>";
    // The prefilled recipients replace the old one and are not added to it. The text goes in front
    // of the signature's own two line breaks, and the HTML part gets the same words through
    // htmlFromPlainText, so that the angle brackets do not become a tag.
    const Draft filled = Compose::applyMailto(fresh, prefill);
    EXPECT_EQ(filled.to, QStringList{"ann@x.test"});
    EXPECT_EQ(filled.cc, QStringList{"cy@x.test"});
    EXPECT_EQ(filled.subject, "Tickets");
    EXPECT_EQ(filled.body, "Two for Friday, <please>\n\nMe\nWork Ltd");
    EXPECT_EQ(*filled.html, ComposeHTML::htmlFromPlainText("Two for Friday, <please>") + *fresh.html);

    // An empty body leaves both parts as they were; no empty paragraph goes in front.
    prefill.body.clear();
    const Draft bodiless = Compose::applyMailto(fresh, prefill);
    EXPECT_EQ(bodiless.body, fresh.body);
    EXPECT_EQ(bodiless.html, fresh.html);
}

TEST(ComposeBuildersTest, AStoredMessageContinuesAsADraftWithItsPlaceAndAlias)
{
    MailAccount account = me();
    account.sendAs = QList<MailAddress>{MailAddress("Me at Home", "me@home.test")};
    const MailMessage saved = makeMessage("a/Drafts", 42, "a", 0, [](MailMessageFields &f) {
        f.from = MailAddress("", "ME@home.test");
        f.to = {MailAddress("Bea, B.", "bea@else.test")};
        f.cc = {MailAddress("", "cy@else.test")};
        f.subject = "Plans";
        // With no text part stored, the draft's body must come from the HTML, which the trimmed
        // comparison below checks.
        f.body = "";
        // The last closing tag ends the div that the compose wrapper opens. continuingDraft takes
        // this pair off, so the draft holds only what was inside.
        f.html = ComposeHTML::wrappedInComposeStyle(std::nullopt, 14) + "<div>Half <b>written</b></div></div>";
        f.inReplyTo = "<m7@else.test>";
    });
    const Draft d = Compose::continuingDraft(saved, account);
    // The draft counts as a new message even though it answers one; the thread is kept through
    // inReplyTo.
    EXPECT_EQ(d.kind, Draft::Kind::newMessage);
    EXPECT_EQ(d.accountID, "a");
    EXPECT_EQ(d.to, QStringList{"\"Bea, B.\" <bea@else.test>"});
    EXPECT_EQ(d.cc, QStringList{"cy@else.test"});
    EXPECT_EQ(d.subject, "Plans");
    EXPECT_EQ(d.html, "<div>Half <b>written</b></div>");
    EXPECT_EQ(d.body.trimmed(), "Half written");
    ASSERT_TRUE(d.from);
    EXPECT_EQ(d.from->email, "me@home.test");
    EXPECT_EQ(d.from->name, "Me at Home");
    EXPECT_EQ(d.inReplyTo, "<m7@else.test>");
    // The list is built from inReplyTo, the one thread field set on the stored mail above.
    EXPECT_EQ(d.references, QStringList{"<m7@else.test>"});
    ASSERT_TRUE(d.savedAs);
    EXPECT_EQ(d.savedAs->folderID, "a/Drafts");
    EXPECT_EQ(d.savedAs->uid, 42u);
    EXPECT_TRUE(d.attachments.isEmpty());

    // Without a UID there is no saved place; the account's own address needs no `from`.
    const MailMessage unsent = makeMessage("a/Drafts", 43, "a", 0, [](MailMessageFields &f) {
        f.from = MailAddress("", "me@work.test");
        f.body = "Plain";
        f.uid.reset();
    });
    const Draft plain = Compose::continuingDraft(unsent, account);
    EXPECT_FALSE(plain.savedAs);
    EXPECT_FALSE(plain.from);
    EXPECT_FALSE(plain.html);
    EXPECT_EQ(plain.body, "Plain");
    EXPECT_TRUE(plain.references.isEmpty());
}

TEST(ComposeBuildersTest, TheFeedbackQuestionnaireLeavesALineUnderEachQuestion)
{
    // The name passed in appears inside the questions. Two empty lines after a question leave room
    // for the answer, while the heading about an idea has just one before its first question.
    const QString body = Compose::feedbackBody("Quillbox");
    EXPECT_TRUE(body.startsWith("Thank you for writing to us!"));
    EXPECT_TRUE(body.contains("What did you do?\n\n\nWhat did you expect to happen?\n\n\n"));
    EXPECT_TRUE(body.contains("What did Quillbox do instead?\n\n\nAn idea for Quillbox?\n\nWhat would"));
    EXPECT_TRUE(body.endsWith("how does it work there?\n\n\n"));
}

} // namespace
