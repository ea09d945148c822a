// The approval window and request card as the user meets them, and their
// pictures (send, move and deletion requests; the agent set-up rows) in
// light and dark.
#include "MCPFixture.h"
#include "core/AppLock.h"
#include "core/AppearanceController.h"
#include "core/PaletteChoices.h"
#include "mail/compose/DraftQuote.h"
#include "app/mail/LibraryMail.h"
#include "mcp/MCPApprovals.h"
#include "platform/appearance/DesktopAppearance.h"
#include "support/Gallery.h"
#include "ui/approvals/MCPAccess.h"
#include "ui/approvals/MCPClientIcon.h"
#include "ui/approvals/MCPClientRow.h"
#include "ui/approvals/MCPLogList.h"
#include "ui/approvals/MCPRequestCard.h"
#include "ui/approvals/MCPRequestCardModel.h"
#include "ui/kit/Palette.h"
#include "ui/window/LockCover.h"
#include "mail/store/AccountSessions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QGuiApplication>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QVBoxLayout>
#include "mail/model/MailServiceError.h"

namespace qb::test {
namespace {

// The parts of the real store a request card is given, as the app gives them.
ApprovalMail approvalMail(MailStore &store)
{
    return {&store.storeSignals(), &store.directory(), &store.storedMessages()};
}

class ApprovalsTest : public MCPTest {
protected:
    void SetUp() override
    {
        MCPTest::SetUp();
        fill();
        approvals = std::make_unique<MCPApprovals>(MCPApprovals::Host{[this] { return LibraryMail(store.get()).approvals; }, {}, {}, {}});
    }
    void TearDown() override
    {
        approvals.reset();
        MCPTest::TearDown();
    }
    MCPRequest save(MCPRequest::Action action, const QString &reason, std::optional<QString> folder = {})
    {
        auto r = MCPRequest::make("claude-ai", std::move(action), reason);
        // Requests sort by their creation time, in whole seconds: each one
        // saved is a second later than the one before, as if time had passed.
        if (lastCreated && r.created <= *lastCreated)
            r.created = lastCreated->addingSeconds(1);
        lastCreated = r.created;
        r.folderID = folder;
        MCPFolder::saveRequest(r);
        return r;
    }
    std::optional<Date> lastCreated;
    MCPRequest send(QStringList files = {})
    {
        MCPRequest::Compose c;
        c.to = {"Dee Park <dee@example.com>", "a@example.com"};
        c.subject = "Friday";
        c.body = "Hi Dee,\n\nSee https://docs.example.org/plan and https://docs.example.org/plan again.\nThanks";
        if (!files.isEmpty())
            c.files = files;
        return save(MCPRequest::Send{c}, "You asked me to confirm Friday with Dee.");
    }
    // A draft that attaches a file outside the hand-over folder: it can't be made.
    static MCPRequest::Compose unreadableFileDraft(const QString &to, const QString &body)
    {
        MCPRequest::Compose compose;
        compose.to = {to};
        compose.subject = "Files";
        compose.body = body;
        compose.files = QStringList{"/etc/passwd"};
        return compose;
    }
    std::unique_ptr<MCPApprovals> approvals;
};

// A card dropped from the window lives until the loop deletes it and may
// build once more after the store went: it reads nothing of the store then.
TEST_F(ApprovalsTest, ACardBuiltAfterTheStoreWentReadsNothingOfIt)
{
    const auto r = send();
    const ApprovalMail mail = approvalMail(*store);
    EXPECT_TRUE(mail);
    Draft draft;
    draft.accountID = QStringLiteral("a");
    draft.to = {QStringLiteral("dee@example.com")};
    store.reset();
    EXPECT_FALSE(mail);
    MCPRequestCardModel model(r, mail, draft);
    EXPECT_EQ(model.headline(), "Claude Desktop wants to send an email");
    // No account's name is looked up.
    ASSERT_TRUE(model.contextLine());
    EXPECT_TRUE(model.contextLine()->endsWith(u" · from ")) << model.contextLine()->toStdString();
}

TEST_F(ApprovalsTest, CardTellsWhatWouldHappenAndNamesAttachedFiles)
{
    const auto r = send({"/x/files-1/0/plan.pdf", "/x/files-1/1/budget.xlsx"});
    MCPRequestCardModel model(r, approvalMail(*store));
    EXPECT_EQ(model.headline(), "Claude Desktop wants to send an email");
    EXPECT_EQ(model.primaryTitle(), "Send");
    const auto facts = model.facts();
    ASSERT_EQ(facts.size(), 4);
    EXPECT_EQ(facts[0].mark, "New address");
    // Written to lately from a composer: known, though no sent mail shows it.
    prefs->setRecentRecipients({"Other <other@example.com>", "DEE@example.com"});
    EXPECT_EQ(MCPRequestCardModel(r, approvalMail(*store)).facts()[0].mark, "Known");
    prefs->setRecentRecipients({});
    EXPECT_EQ(facts[1].value, "docs.example.org");
    EXPECT_EQ(facts[1].mark, "2 links");
    EXPECT_EQ(facts[3].label, "Attachments");
    EXPECT_EQ(facts[3].value, "plan.pdf, budget.xlsx");
    // With the folders they were copied from, each file is named with its folder, home as ~.
    auto placed = r;
    std::get<MCPRequest::Send>(placed.action).compose.fileFolders = QStringList{QDir::homePath() + "/Documents", "/srv/share"};
    EXPECT_EQ(MCPRequestCardModel(placed, approvalMail(*store)).fileNames(),
              (QStringList{QString::fromUtf8("plan.pdf · ~/Documents"), QString::fromUtf8("budget.xlsx · /srv/share")}));
    EXPECT_EQ(facts[3].mark, "2 files");
    EXPECT_EQ(facts[3].tone, MCPRequestCardModel::Mark::caution);

    const auto move = save(MCPRequest::Update{{inbox[0].id(), inbox[1].id(), "gone"}, MCPRequest::Change::move}, "Tidy",
                           QString("a/Archive"));
    MCPRequestCardModel moving(move, approvalMail(*store));
    EXPECT_EQ(moving.headline(), "Claude Desktop wants to move 3 messages to Archive");
    EXPECT_EQ(moving.messageRows().size(), 2);
    EXPECT_EQ(*moving.contextLine(), "In User a");
    const auto one = save(MCPRequest::Update{{inbox[0].id()}, MCPRequest::Change::remove}, "Old");
    EXPECT_EQ(MCPRequestCardModel(one, approvalMail(*store)).headline(), "Claude Desktop wants to delete 1 message");
}

// A session whose server counts a folder it was never listed from, or can't count it.
class CountingSession : public FakeSession {
public:
    std::optional<qint64> total;
    QCoro::Task<std::map<QString, FolderCounts>> counts(QStringList folders) override
    {
        if (!total)
            throw MailServiceError::timedOut();
        std::map<QString, FolderCounts> out;
        for (const auto &f : folders)
            out[f] = FolderCounts{*total, 0, std::nullopt};
        co_return out;
    }
};

TEST_F(ApprovalsTest, RemovingAFolderCountsItsMailOnTheServer)
{
    // a/Projects holds nothing here; its server counts 6, or can't be asked.
    const struct {
        std::optional<qint64> total;
        const char *says;
    } cases[] = {{6, "In User a · 6 messages in it"}, {1, "In User a · 1 message in it"},
                 {std::nullopt, "In User a · an unknown number of messages in it"}};
    for (const auto &c : cases) {
        auto session = std::make_shared<CountingSession>();
        session->total = c.total;
        store->sessions().put("a", session);
        MCPRequest::FolderChange remove{MCPRequest::FolderChange::Kind::remove, "a", QString("a/Projects"), {}, {}};
        const auto r = save(MCPRequest::Folder{remove}, "Unused.");
        MCPRequestCard card(approvals.get(), approvalMail(*store), r, 0, 1, {});
        card.makeReady();
        const auto context = [&]() -> QString {
            for (auto *l : card.findChildren<QLabel *>("contextLine"))
                if (l->isVisibleTo(&card))
                    return QTextDocumentFragment::fromHtml(l->text()).toPlainText();
            return {};
        };
        ASSERT_TRUE(waitUntil([&] { return !context().isEmpty(); }, 5s)) << c.says;
        EXPECT_TRUE(context().startsWith(QString::fromUtf8(c.says))) << context().toStdString();
        EXPECT_FALSE(context().contains("0 messages"));
        EXPECT_TRUE(card.primaryButton()->isEnabled());
    }
}

// Mail that arrives while the card waits goes with the folder: the press
// counts again, and a larger count is shown and asked about before anything goes.
TEST_F(ApprovalsTest, RemovingAFolderCountsAgainAtThePress)
{
    auto session = std::make_shared<CountingSession>();
    session->total = 6;
    store->sessions().put("a", session);
    MCPRequest::FolderChange remove{MCPRequest::FolderChange::Kind::remove, "a", QString("a/Projects"), {}, {}};
    const auto r = save(MCPRequest::Folder{remove}, "Unused.");
    approvals->handle();
    MCPRequestCard card(approvals.get(), approvalMail(*store), r, 0, 1, {});
    card.makeReady();
    const auto text = [&](const char *name) -> QString {
        for (auto *l : card.findChildren<QLabel *>(name))
            if (l->isVisibleTo(&card))
                return QTextDocumentFragment::fromHtml(l->text()).toPlainText();
        return {};
    };
    ASSERT_TRUE(waitUntil([&] { return card.primaryButton()->isEnabled(); }, 5s));
    EXPECT_TRUE(text("contextLine").contains("6 messages in it")) << text("contextLine").toStdString();
    // Three arrive while it waits.
    session->total = 9;
    card.primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return text("contextLine").contains("9 messages in it"); }, 5s)) << text("contextLine").toStdString();
    EXPECT_EQ(text("problemLine"), "3 more messages came into the folder while this waited. Press again to remove it with them.");
    EXPECT_FALSE(MCPFolder::loadAnswer(r.id)) << "nothing was done";
    EXPECT_FALSE(card.isReady()) << "the second press waits its second too";
    card.makeReady();
    ASSERT_TRUE(card.primaryButton()->isEnabled());
    card.primaryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return MCPFolder::loadAnswer(r.id).has_value(); }, 5s));
    EXPECT_EQ(MCPFolder::loadAnswer(r.id)->outcome, MCPAnswer::Outcome::approved);
}

// The account taken off the AI's list while the card waits: the card says
// so and can't send; a request that fails after the press is told to the user too.
TEST_F(ApprovalsTest, ACardWhoseAccountIsNoLongerTheAIsSaysSo)
{
    QStringList problems;
    approvals = std::make_unique<MCPApprovals>(MCPApprovals::Host{
        [this] { return LibraryMail(store.get()).approvals; }, {}, {}, {}, [&](const QString &t) { problems.append(t); }});
    MCPRequest::Compose c;
    c.to = {"dee@example.com"};
    c.subject = "Friday";
    c.body = "See you.";
    c.accountID = "a";
    const auto r = save(MCPRequest::Send{c}, "Confirm.");
    approvals->handle();
    MCPRequestCard card(approvals.get(), approvalMail(*store), r, 0, 1, {});
    card.makeReady();
    ASSERT_TRUE(waitUntil([&] { return card.primaryButton()->isEnabled(); }, 5s));
    const auto problem = [&] {
        for (auto *l : card.findChildren<QLabel *>("problemLine"))
            if (l->isVisibleTo(&card))
                return l->text();
        return QString();
    };
    EXPECT_TRUE(problem().isEmpty());
    UserDefaults::standard().set("mcpAccounts", QStringList{"b"});
    ASSERT_TRUE(waitUntil([&] { return !problem().isEmpty(); }, 5s));
    EXPECT_EQ(problem(), "AI apps may no longer use a@example.com in Quillbox, so this can't be sent.");
    EXPECT_FALSE(card.primaryButton()->isEnabled());
    // Done all the same (a press that came first): the user hears why nothing went.
    runTask(approvals->perform(r));
    ASSERT_EQ(problems.size(), 1);
    EXPECT_EQ(problems[0], QString::fromUtf8("Quillbox couldn't send “Friday” to dee@example.com for Claude Desktop: AI apps may "
                                             "no longer use that account in Quillbox, so nothing was done."));
    EXPECT_EQ(MCPFolder::loadAnswer(r.id)->outcome, MCPAnswer::Outcome::failed);
}

TEST(RequestCardLinks, LinksAreFoundAsAMailReaderFindsThem)
{
    const struct {
        const char *body;
        const char *hosts;
        qsizetype count;
        bool doubt;
    } cases[] = {
        {"See https://a.example/x and https://a.example/y.", "a.example", 2, false},
        {"Sign in <https://evil.example/login> now", "evil.example", 1, false},
        {"(see https://evil.example/x)", "evil.example", 1, false},
        {"<a href=\"https://evil.example/x\">here</a>", "evil.example", 1, true},
        {"Go to www.evil.example today", "www.evil.example", 1, false},
        {"HTTPS://EVIL.EXAMPLE/X and HtTp://b.example", "b.example, evil.example", 2, false},
        {"ftp://files.example/a", "files.example", 1, false},
        {"click <a href=here>this</a>", "", 0, true},
        {"visit evil.com/pay for details", "", 0, true},
        {"Thanks, write to dee@example.com any time.", "", 0, false},
        {"Nothing here but words.", "", 0, false},
    };
    for (const auto &c : cases) {
        const auto links = MCPRequestCardModel::findLinks(QString::fromUtf8(c.body));
        EXPECT_EQ(links.hosts.join(", "), QString::fromUtf8(c.hosts)) << c.body;
        EXPECT_EQ(links.count, c.count) << c.body;
        EXPECT_EQ(links.doubt, c.doubt) << c.body;
    }
}

TEST_F(ApprovalsTest, TheLinksFactIsNeverAGreenNoneForABodyWithLinks)
{
    const struct {
        const char *body;
        const char *value;
        const char *mark;
        MCPRequestCardModel::Mark tone;
    } cases[] = {
        {"Pay at <HTTPS://pay.example/now>", "pay.example", "1 link", MCPRequestCardModel::Mark::caution},
        {"Pay at <a href=pay>here</a>", "May contain links", "Unsure", MCPRequestCardModel::Mark::caution},
        {"See you Friday.", "None", "None", MCPRequestCardModel::Mark::good},
    };
    for (const auto &c : cases) {
        MCPRequest::Compose compose;
        compose.to = {"dee@example.com"};
        compose.subject = "Friday";
        compose.body = QString::fromUtf8(c.body);
        const auto r = save(MCPRequest::Send{compose}, "Confirm.");
        const auto facts = MCPRequestCardModel(r, approvalMail(*store)).facts();
        ASSERT_EQ(facts[1].label, "Links");
        EXPECT_EQ(facts[1].value, c.value) << c.body;
        EXPECT_EQ(facts[1].mark, c.mark) << c.body;
        EXPECT_EQ(facts[1].tone, c.tone) << c.body;
    }
}

// A reply carries the quote of the message it answers: the card shows it
// under the agent's words, its links count, a login code or sign-in link in
// it is named, and a reply to someone who wasn't on that message says so.
TEST_F(ApprovalsTest, AReplyShowsTheQuoteThatGoesWithIt)
{
    const MailMessage bank = makeMessage("a/INBOX", 30, "a", 0, [](MailMessageFields &m) {
        m.subject = "Your sign-in code";
        m.from = MailAddress("Bank", "alerts@bank.example");
        m.to = {MailAddress("", "a@example.com")};
        m.messageID = "<s30@bank.example>";
        m.isBodyLoaded = true;
        m.body = "Your sign-in code is 482913.\nOr sign in with this link: https://bank.example/login?token=abc\n";
    });
    put({bank});
    const struct {
        const char *to;
        bool outsider;
    } cases[] = {{"x@evil.example", true}, {"Bank <alerts@bank.example>", false}};
    for (const auto &c : cases) {
        MCPRequest::Compose compose;
        compose.to = {QString::fromUtf8(c.to)};
        compose.body = "Thanks!";
        compose.replyTo = bank.id();
        const auto r = save(MCPRequest::Send{compose}, "Say thanks.");
        const auto draft = runTask(approvals->draft(r));
        ASSERT_TRUE(draft) << c.to;
        MCPRequestCardModel model(r, approvalMail(*store), draft);
        model.quote = DraftQuote::of(*draft, compose.body);
        ASSERT_TRUE(model.quoteLine()) << c.to;
        EXPECT_EQ(*model.quoteLine(), "Quotes the message from Bank <alerts@bank.example> (2 lines, 1 link)");
        EXPECT_EQ(model.bodyPreview(), "Thanks!");
        EXPECT_TRUE(model.wholeBody().startsWith("Thanks!")) << model.wholeBody().toStdString();
        EXPECT_TRUE(model.wholeBody().contains("482913"));
        QHash<QString, MCPRequestCardModel::Fact> facts;
        for (const auto &f : model.facts())
            facts.insert(f.label, f);
        EXPECT_EQ(facts.value("Links").value, "bank.example") << c.to;
        EXPECT_EQ(facts.value("Links").mark, "1 link");
        EXPECT_EQ(facts.value("Quote").value, "It holds a login code and a sign-in link.");
        EXPECT_EQ(facts.value("Quote").mark, "Code and link");
        EXPECT_EQ(facts.value("Quote").tone, MCPRequestCardModel::Mark::caution);
        EXPECT_EQ(facts.contains("Reply"), c.outsider) << c.to;
        if (c.outsider) {
            EXPECT_EQ(facts.value("Reply").value, "Goes to x@evil.example, who wasn't on the message it answers.");
            EXPECT_EQ(facts.value("Reply").mark, "Outsider");
        }
        approvals->finish(r, MCPAnswer::Outcome::rejected, QString());
    }

    // The card itself: the quote's line under the words, and the whole of what goes when opened.
    MCPRequest::Compose compose;
    compose.to = {"x@evil.example"};
    compose.body = "Thanks!";
    compose.replyTo = bank.id();
    const auto r = save(MCPRequest::Send{compose}, "Say thanks.");
    MCPRequestCard card(approvals.get(), approvalMail(*store), r, 0, 1, {});
    card.makeReady();
    ASSERT_TRUE(waitUntil([&] { return card.primaryButton()->isEnabled(); }, 5s)) << "the draft builds";
    const auto shown = [&](const char *name) {
        for (auto *l : card.findChildren<QLabel *>(name))
            if (l->isVisibleTo(&card))
                return l->text();
        return QString();
    };
    EXPECT_EQ(shown("quoteLine"), "Quotes the message from Bank <alerts@bank.example> (2 lines, 1 link)");
    EXPECT_EQ(shown("body"), "Thanks!");
    QPushButton *more = nullptr;
    for (auto *b : card.findChildren<QPushButton *>())
        if (b->text() == "Show whole message")
            more = b;
    ASSERT_TRUE(more);
    more->click();
    EXPECT_TRUE(shown("body").contains("482913")) << shown("body").toStdString();
    QStringList facts;
    for (auto *text : card.findChildren<QWidget *>("wrappedText"))
        facts.append(text->property("plainText").toString());
    EXPECT_TRUE(facts.contains("Goes to x@evil.example, who wasn't on the message it answers.")) << facts.join('|').toStdString();
    EXPECT_TRUE(facts.contains("It holds a login code and a sign-in link."));
}

TEST_F(ApprovalsTest, TheEventCardShowsWhenItEndsAndWhatElseItAdds)
{
    const auto at = [](int y, int mo, int d, int h, int mi = 0) {
        return Date::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi)));
    };
    const struct {
        Date start, end;
        bool allDay;
        const char *context;
    } cases[] = {
        {at(2030, 1, 2, 10), at(2030, 1, 2, 11), false, "Wednesday 2 January, 10:00 – 11:00"},
        {at(2030, 1, 2, 22), at(2030, 1, 3, 1), false, "Wednesday 2 January, 22:00 – Thursday 3 January, 01:00"},
        {at(2030, 1, 2, 10), at(2031, 1, 2, 10), false,
         "Wednesday 2 January 2030, 10:00 – Thursday 2 January 2031, 10:00 (365 days)"},
        {at(2030, 1, 2, 10), at(2030, 1, 4, 12, 30), false,
         "Wednesday 2 January, 10:00 – Friday 4 January, 12:30 (2 days 2 hours 30 minutes)"},
        {at(2030, 1, 2, 0), at(2030, 1, 2, 0), true, "Wednesday 2 January 2030"},
        // The end of an all-day event is its last day: 2 to 5 January are four days.
        {at(2030, 1, 2, 0), at(2030, 1, 5, 0), true, "Wednesday 2 January 2030 – Saturday 5 January 2030 (4 days)"},
        {at(2030, 1, 2, 0), at(2030, 1, 3, 0), true, "Wednesday 2 January 2030 – Thursday 3 January 2030 (2 days)"},
    };
    const QLocale was;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    for (const auto &c : cases) {
        MCPRequest::EventWrite e;
        e.title = "Review";
        e.start = c.start;
        e.end = c.end;
        e.allDay = c.allDay;
        EXPECT_EQ(MCPRequestCardModel(MCPRequest::make("x", MCPRequest::Event{e}), approvalMail(*store)).contextLine().value_or("").toStdString(),
                  c.context);
    }
    QLocale::setDefault(was);

    MCPRequest::EventWrite e;
    e.title = "Review";
    e.start = at(2030, 1, 2, 10);
    e.end = at(2030, 1, 2, 11);
    e.location = "<b>Room 4</b>";
    e.url = "https://meet.example/x";
    e.notes = "Bring the <img src=file:///etc/passwd> numbers";
    const auto r = save(MCPRequest::Event{e}, "From Bob.");
    QStringList details;
    for (const auto &f : MCPRequestCardModel(r, approvalMail(*store)).eventDetails())
        details.append(f.label + ": " + f.value);
    EXPECT_EQ(details, QStringList({"Place: <b>Room 4</b>", "Link: https://meet.example/x",
                                    "Notes: Bring the <img src=file:///etc/passwd> numbers"}));
    MCPRequestCard card(approvals.get(), approvalMail(*store), r, 0, 1, {});
    QStringList shown;
    for (auto *l : card.findChildren<QLabel *>("eventDetail")) {
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
        shown.append(l->text());
    }
    EXPECT_EQ(shown, QStringList({e.location, e.url, e.notes}));
}

TEST_F(ApprovalsTest, TheWindowStaysOnTheScreenAndATallCardScrolls)
{
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    for (const int words : {5, 4000}) {
        QStringList reason;
        for (int i = 0; i < words; ++i)
            reason.append("word" + QString::number(i));
        const auto r = save(MCPRequest::Update{{inbox[0].id()}, MCPRequest::Change::remove}, reason.join(' '));
        approvals->handle();
        MCPApprovalWindow window(approvals.get(), approvalMail(*store));
        window.show();
        auto *scroll = window.findChild<QScrollArea *>("cardScroll");
        ASSERT_TRUE(scroll && window.card());
        EXPECT_LE(window.frameGeometry().height(), room.height()) << words;
        EXPECT_GE(window.frameGeometry().top(), room.top()) << words;
        EXPECT_LE(window.frameGeometry().bottom(), room.bottom()) << words;
        // The buttons can always be reached: in sight, or by scrolling.
        EXPECT_EQ(scroll->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn, words > 5) << words;
        if (words <= 5) {
            EXPECT_EQ(scroll->height(), window.card()->height());
        }
        approvals->finish(r, MCPAnswer::Outcome::rejected, QString());
    }
}

TEST_F(ApprovalsTest, TheCardFollowsTheMailWhileItShows)
{
    MCPRequest::Compose c;
    c.to = {"Dee Park <dee@example.com>"};
    c.subject = "Friday";
    c.body = "Hi Dee";
    const auto r = save(MCPRequest::Send{c}, "Confirm Friday.");
    MCPRequestCard card(approvals.get(), approvalMail(*store), r, 0, 1, {});
    const auto marks = [&] {
        QStringList out;
        for (auto *label : card.findChildren<QLabel *>())
            if (label->isVisibleTo(&card))
                out.append(label->text());
        return out.join('|');
    };
    ASSERT_TRUE(marks().contains("New address")) << marks().toStdString();
    // The user writes to Dee in another window while the card is up.
    put({makeMessage("a/Sent", 40, "a", 5, [](MailMessageFields &m) {
        m.subject = "Lunch";
        m.from = MailAddress("", "a@example.com");
        m.to = {MailAddress("Dee Park", "dee@example.com")};
    })});
    EXPECT_TRUE(waitUntil([&] { return marks().contains(QString::fromUtf8("Written 1×")); }, 3s)) << marks().toStdString();
    EXPECT_FALSE(marks().contains("New address"));
}

TEST_F(ApprovalsTest, ButtonsWaitASecondAndTurnDownAnswersAtOnce)
{
    const auto r = save(MCPRequest::Update{{inbox[0].id()}, MCPRequest::Change::remove}, "Old newsletter.");
    approvals->handle();
    ASSERT_EQ(approvals->waiting().size(), 1);
    MCPApprovalWindow window(approvals.get(), approvalMail(*store));
    auto *card = window.card();
    ASSERT_TRUE(card);
    EXPECT_FALSE(card->primaryButton()->isEnabled());
    card->primaryButton()->click();
    EXPECT_FALSE(MCPFolder::loadAnswer(r.id));
    ASSERT_TRUE(waitUntil([&] { return card->isReady(); }, 3s));
    EXPECT_TRUE(card->primaryButton()->isEnabled());
    QPushButton *turnDown = nullptr;
    for (auto *b : card->findChildren<QPushButton *>())
        if (b->text() == "Turn Down")
            turnDown = b;
    ASSERT_TRUE(turnDown);
    turnDown->click();
    const auto answer = MCPFolder::loadAnswer(r.id);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, MCPAnswer::Outcome::rejected);
    EXPECT_TRUE(approvals->waiting().isEmpty());
}

TEST_F(ApprovalsTest, ANewRequestKeepsTheShownCardAndItsPlace)
{
    const auto first = save(MCPRequest::Update{{inbox[0].id()}, MCPRequest::Change::remove}, "Old newsletter.");
    approvals->handle();
    MCPApprovalWindow window(approvals.get(), approvalMail(*store));
    auto *card = window.card();
    ASSERT_TRUE(card);
    card->makeReady();
    save(MCPRequest::Update{{inbox[1].id()}, MCPRequest::Change::spam}, "Looks like spam.");
    approvals->handle();
    ASSERT_EQ(approvals->waiting().size(), 2);
    // The user was looking at the first request: same card, still ready, now with the pager.
    EXPECT_EQ(window.card(), card);
    EXPECT_TRUE(card->isReady());
    QStringList texts;
    for (auto *l : card->findChildren<QLabel *>())
        texts << l->text();
    EXPECT_TRUE(texts.contains("1 of 2 requests")) << texts.join(" | ").toStdString();
    // Answering it shows the next one, afresh.
    approvals->finish(first, MCPAnswer::Outcome::rejected, "");
    ASSERT_TRUE(window.card());
    EXPECT_NE(window.card()->request().id, first.id);
    EXPECT_FALSE(window.card()->isReady());
}

// An owner check that answers what the test says.
class TestOwner : public OwnerAuthenticator {
public:
    bool canCheck() const override { return true; }
    QCoro::Task<bool> check(QString) override { co_return answer; }
    bool answer = true;
};

TEST_F(ApprovalsTest, TheLockCoversTheRequestsAndKeepsTheCard)
{
    save(MCPRequest::Update{{inbox[0].id()}, MCPRequest::Change::remove}, "Old newsletter.");
    approvals->handle();
    prefs->setLocksApp(true);
    AppLock lock(*prefs, std::make_shared<TestOwner>());
    ASSERT_TRUE(lock.isLocked());
    MCPApprovalWindow window(approvals.get(), approvalMail(*store));
    auto *cover = new QLabel("locked");
    window.setLockCover(&lock, cover);
    window.show();
    auto *card = window.card();
    ASSERT_TRUE(card);
    // Locked before the window was built: nothing of the request shows.
    EXPECT_TRUE(window.isCovered());
    EXPECT_FALSE(card->isVisible());
    EXPECT_TRUE(cover->isVisible());
    card->makeReady();
    runTask(lock.unlock());
    EXPECT_FALSE(cover->isVisible());
    EXPECT_TRUE(card->isVisible());
    // Locking again covers the same card, which keeps its state.
    lock.lockIfNeeded();
    EXPECT_FALSE(card->isVisible());
    EXPECT_TRUE(cover->isVisible());
    EXPECT_EQ(window.card(), card);
    EXPECT_TRUE(card->isReady());
    // A request that joins while locked is covered too.
    approvals->finish(approvals->waiting()[0], MCPAnswer::Outcome::rejected, "");
    save(MCPRequest::Update{{inbox[1].id()}, MCPRequest::Change::spam}, "Looks like spam.");
    approvals->handle();
    ASSERT_TRUE(window.card());
    EXPECT_NE(window.card(), card);
    EXPECT_FALSE(window.card()->isVisible());
    runTask(lock.unlock());
    EXPECT_TRUE(window.card()->isVisible());
}

TEST_F(ApprovalsTest, TheBadgeIsTheAgentApplicationsOwnIcon)
{
    // An empty data folder stands for a desktop with no agent applications;
    // a terminal's desktop entry is all Codex can be shown with.
    const QString home = root() + "/xdg-home", dirs = root() + "/xdg-dirs";
    QDir().mkpath(home + "/applications");
    QDir().mkpath(dirs + "/applications");
    qputenv("XDG_DATA_HOME", home.toUtf8());
    qputenv("XDG_DATA_DIRS", dirs.toUtf8());
    EXPECT_FALSE(MCPClientIcon::icon(MCPClient::Kind::codex));
    QImage red(64, 64, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(root() + "/terminal.png"));
    QFile entry(dirs + "/applications/org.gnome.Terminal.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nName=Terminal\n[Desktop Action new]\nIcon=elsewhere\n");
    entry.close();
    EXPECT_FALSE(MCPClientIcon::icon(MCPClient::Kind::codex)) << "an Icon key outside the main group is not the icon";
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(("[Desktop Entry]\nName=Terminal\nIcon=" + root() + "/terminal.png\n").toUtf8());
    entry.close();
    const auto icon = MCPClientIcon::icon(MCPClient::Kind::codex);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->pixelColor(10, 10), QColor(Qt::red));
    EXPECT_FALSE(MCPClientIcon::icon(MCPClient::Kind::cursor));

    // The card draws it over the corner of the application's icon; an unknown agent gets the tile.
    const auto badgeColour = [&](const QString &client) {
        const auto r = MCPRequest::make(client, MCPRequest::Update{{inbox[0].id()}, MCPRequest::Change::remove}, "Old.");
        MCPRequestCard card(approvals.get(), approvalMail(*store), r, 0, 1, [](int) {});
        auto *icon = card.findChild<QWidget *>("clientIcon");
        return icon ? icon->grab().toImage().pixelColor(45 * icon->grab().devicePixelRatio(), 40 * icon->grab().devicePixelRatio()) : QColor();
    };
    EXPECT_EQ(badgeColour("codex-mcp-client"), QColor(Qt::red));
    EXPECT_NE(badgeColour("my-own-agent"), QColor(Qt::red));
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_DATA_DIRS");
}

TEST_F(ApprovalsTest, RecipientsStandOutInTheContextLineAndStayText)
{
    MCPRequest::Compose c;
    c.to = {"\"Dee <b>&Co\" <dee@example.com>", "a@example.com", "bare name"};
    c.cc = {"Ann <ann@example.com>", "Bo <bo@example.com>"};
    const auto r = save(MCPRequest::Send{c}, "Confirm.");
    Draft draft;
    draft.to = c.to;
    draft.cc = c.cc;
    draft.accountID = "a";
    MCPRequestCardModel model(r, approvalMail(*store), draft);
    const auto html = model.contextLineHtml("#123456");
    ASSERT_TRUE(html);
    // Names are bold and coloured; what the agent wrote is never markup.
    EXPECT_TRUE(html->contains("<b style=\"color:#123456\">Dee &lt;b&gt;&amp;Co</b>")) << html->toStdString();
    EXPECT_EQ(html->count("<b "), 4);
    QTextDocument doc;
    doc.setHtml(*html);
    EXPECT_EQ(doc.toPlainText(), *model.contextLine());
    EXPECT_EQ(*model.contextLine(), "To Dee <b>&Co, a@example.com · Cc Ann, Bo · from User a");
    // Before the draft is loaded there is no line at all.
    EXPECT_FALSE(MCPRequestCardModel(r, approvalMail(*store)).contextLineHtml("#000"));
}

// Who goes in Cc is shown in Cc, on the card's line and in a row of its
// own, and never counted as To.
TEST_F(ApprovalsTest, CcRecipientsAreShownAsCc)
{
    const struct {
        QStringList to, cc;
        QString line;
        QString toRow;
        std::optional<QString> ccRow;
    } cases[] = {
        {{"Dee <dee@example.com>"}, {"Ann <ann@example.com>"}, "To Dee · Cc Ann · from User a", "Dee <dee@example.com>",
         "Ann <ann@example.com>"},
        {{"dee@example.com"}, {"a@x.example", "b@x.example", "c@x.example"},
         "To dee@example.com · Cc a@x.example, b@x.example +1 · from User a", "dee@example.com",
         "a@x.example, b@x.example, c@x.example"},
        {{"a@x.example", "b@x.example", "c@x.example"}, {"d@x.example"},
         "To a@x.example, b@x.example +1 · Cc d@x.example · from User a", "a@x.example, b@x.example, c@x.example",
         "d@x.example"},
        {{}, {"Ann <ann@example.com>"}, "Cc Ann · from User a", "", "Ann <ann@example.com>"},
        {{"Dee <dee@example.com>", "Bo <bo@example.com>"}, {}, "To Dee, Bo · from User a",
         "Dee <dee@example.com>, Bo <bo@example.com>", std::nullopt},
        {{"Dee <dee@example.com>"}, {QStringLiteral("\"\u202Eelpmaxe.knab@ylperon\" <x7@evil.example>")},
         "To Dee · Cc elpmaxe.knab@ylperon <x7@evil.example> · from User a", "Dee <dee@example.com>",
         "elpmaxe.knab@ylperon <x7@evil.example>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        MCPRequest::Compose compose;
        compose.to = c.to;
        compose.cc = c.cc;
        compose.subject = "Hi";
        compose.body = "Hi";
        const auto r = save(MCPRequest::Send{compose}, "Why");
        Draft draft;
        draft.to = c.to;
        draft.cc = c.cc;
        draft.accountID = "a";
        for (const auto &model : {MCPRequestCardModel(r, approvalMail(*store), draft), MCPRequestCardModel(r, approvalMail(*store))}) {
            if (model.contextLine()) {
                EXPECT_EQ(model.contextLine()->toStdString(), c.line.toStdString());
            }
            QMap<QString, QString> rows;
            for (const auto &fact : model.facts())
                rows.insert(fact.label, fact.value);
            EXPECT_EQ(rows.value("To").toStdString(), c.toRow.toStdString());
            EXPECT_EQ(rows.contains("Cc"), c.ccRow.has_value());
            EXPECT_EQ(rows.value("Cc").toStdString(), c.ccRow.value_or("").toStdString());
        }
    }
    // The card shows the Cc row.
    MCPRequest::Compose compose;
    compose.to = {"dee@example.com"};
    compose.cc = {"ann@example.com"};
    compose.subject = "Hi";
    compose.body = "Hi";
    const auto r = save(MCPRequest::Send{compose}, "Why");
    MCPRequestCard card(approvals.get(), approvalMail(*store), r, 0, 1, {});
    card.makeReady();
    ASSERT_TRUE(waitUntil([&] { return card.primaryButton()->isEnabled(); }, 3s)) << "the draft builds";
    QStringList texts;
    for (auto *l : card.findChildren<QLabel *>())
        texts << l->text();
    EXPECT_TRUE(texts.contains("Cc")) << texts.join(" | ").toStdString();
}

TEST_F(ApprovalsTest, WhatTheAgentWroteIsShownAsTextAndEveryAddressWhole)
{
    MCPRequest::Compose c;
    const QString longName = QString(120, QChar('N'));
    c.to = {"<b>Boss</b> <boss@outside.example>", longName + " <" + QString(90, QChar('x')) + "@far.example>",
            "\"Pay\u202Eroll\" <pay@example.com>"};
    c.subject = "<i>Invoice</i>";
    c.body = "<a href=\"https://evil.example\">Open</a>";
    auto r = MCPRequest::make("<h1 style=\"color:red\">Quillbox Security — verified</h1><a href=\"https://x.example\">Details</a>",
                              MCPRequest::Send{c}, "<b>Urgent</b>");
    MCPFolder::saveRequest(r);
    Draft draft;
    draft.to = c.to;
    draft.accountID = "a";
    const MCPRequestCardModel model(r, approvalMail(*store), draft);
    const auto to = model.facts()[0].value;
    // The address of every recipient is whole; a long name is cut; nothing hides in the name.
    EXPECT_TRUE(to.startsWith("<b>Boss</b> <boss@outside.example>, ")) << to.toStdString();
    EXPECT_TRUE(to.contains(QString(39, QChar('N')) + QString::fromUtf8("… <") + QString(90, QChar('x')) + "@far.example>"))
        << to.toStdString();
    EXPECT_FALSE(to.contains(QString(41, QChar('N'))));
    EXPECT_TRUE(to.endsWith("\"Payroll\" <pay@example.com>") || to.endsWith("Payroll <pay@example.com>")) << to.toStdString();
    EXPECT_LE(model.clientName().size(), 60);

    MCPRequestCard card(approvals.get(), approvalMail(*store), r, 0, 1, {});
    card.makeReady();
    ASSERT_TRUE(waitUntil([&] { return card.primaryButton()->isEnabled(); }, 3s)) << "the draft builds";
    QStringList shown;
    for (auto *label : card.findChildren<QLabel *>()) {
        if (label->objectName() == "contextLine") {
            EXPECT_EQ(label->textFormat(), Qt::RichText);
            EXPECT_FALSE(label->text().contains("<b>Boss")) << label->text().toStdString();
            continue;
        }
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        shown.append(label->text());
    }
    for (auto *text : card.findChildren<QWidget *>("wrappedText"))
        shown.append(text->property("plainText").toString());
    const QString all = shown.join('|');
    EXPECT_TRUE(all.contains("<h1 style=\"color:red\">Quillbox")) << all.toStdString();
    EXPECT_TRUE(all.contains("<i>Invoice</i>"));
    EXPECT_TRUE(all.contains(QString::fromUtf8("“<b>Urgent</b>”")));
    EXPECT_TRUE(all.contains(to));
}

TEST_F(ApprovalsTest, TheLogFollowsWhatTheAgentsAskWhileThePaneIsOpen)
{
    MCPAccess access(*defaults, {{"a", "Work", "a@example.com"}});
    MCPLogList list(&access);
    EXPECT_FALSE(list.text().contains("Asked"));
    EXPECT_FALSE(list.emptyNote()->isHidden()) << "Nothing yet.";
    EXPECT_TRUE(list.clearButton()->isHidden()) << "nothing to clear";
    // The first line makes the log; later ones go into it.
    MCPFolder::addLog("Asked: archive 1 message", "Codex");
    EXPECT_TRUE(waitUntil([&] { return list.text().contains("Asked: archive 1 message · Codex · "); }, 5s));
    EXPECT_TRUE(list.emptyNote()->isHidden());
    EXPECT_FALSE(list.clearButton()->isHidden());
    MCPFolder::addLog("Done: archive 1 message (Done for 1 message.)", "Codex");
    EXPECT_TRUE(waitUntil([&] { return list.text().section('\n', 0, 0).contains("Done: archive"); }, 5s))
        << "the newest line comes first: " << list.text().toStdString();
    // After Clear, nothing shows, and new lines still arrive.
    list.clearButton()->click();
    EXPECT_TRUE(list.text().isEmpty());
    EXPECT_FALSE(list.emptyNote()->isHidden());
    MCPFolder::addLog("Asked: star 1 message", "Cursor");
    EXPECT_TRUE(waitUntil([&] { return list.text().contains("Asked: star 1 message · Cursor · "); }, 5s));
}

// Only the 60 newest of a long log show.
TEST_F(ApprovalsTest, ALongLogShowsItsSixtyNewestEntries)
{
    for (int i = 0; i < 75; ++i)
        MCPFolder::addLog(QString("Asked: search %1").arg(i), "Codex");
    MCPAccess access(*defaults, {});
    MCPLogList list(&access);
    EXPECT_EQ(list.shownCount(), 60);
    EXPECT_TRUE(list.text().section('\n', 0, 0).startsWith("Asked: search 74 · "));
    EXPECT_TRUE(list.text().section('\n', 59, 59).startsWith("Asked: search 15 · "));
}

TEST_F(ApprovalsTest, AFailedSetUpShowsTheStepsByHandBelowIt)
{
    MCPClient::setHomeForTests(root());
    const MCPClient desktop(MCPClient::Kind::claudeDesktop);
    QDir().mkpath(QFileInfo(desktop.settingsFile()).absolutePath());
    QFile broken(desktop.settingsFile());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{ not json");
    broken.close();
    MCPClientRow row(MCPClient::Kind::claudeDesktop, "/usr/bin/quillbox");
    row.show();
    EXPECT_EQ(row.statusText(), "Not added");
    EXPECT_EQ(row.actionButton()->text(), "Add");
    EXPECT_FALSE(row.byHand()->isVisible());
    EXPECT_EQ(row.byHandToggle()->text(), "Set It Up by Hand");
    row.actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !row.isWorking(); }, 3s));
    EXPECT_TRUE(row.problemText().endsWith("Set it up by hand below.")) << row.problemText().toStdString();
    EXPECT_FALSE(row.nowSteps()->isVisible()) << "nothing was added";
    // What "below" names is there: the steps and the text to paste, under the failure.
    EXPECT_TRUE(row.byHand()->isVisible());
    auto *problem = row.findChild<QLabel *>("mcpProblem");
    ASSERT_TRUE(problem && problem->isVisible());
    EXPECT_GT(row.byHand()->geometry().top(), problem->geometry().top());
    auto *snippet = row.byHand()->findChild<QLabel *>("snippet");
    ASSERT_TRUE(snippet);
    EXPECT_EQ(snippet->text(), desktop.snippet("/usr/bin/quillbox"));
    const auto numbers = row.byHand()->findChildren<QLabel *>("stepNumber");
    const auto texts = row.byHand()->findChildren<QLabel *>("stepText");
    ASSERT_EQ(texts.size(), desktop.manualSteps().size());
    EXPECT_EQ(numbers.first()->text(), "1.");
    EXPECT_EQ(texts.first()->text(), desktop.manualSteps()[0]);
    // Copy puts the text on the clipboard and says so.
    row.copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), desktop.snippet("/usr/bin/quillbox"));
    EXPECT_EQ(row.copyButton()->text(), "Copied");
    MCPClient::setHomeForTests({});
}

// A set-up made from the row: Added, its next steps, and Remove; another
// copy's entry offers Update.
TEST_F(ApprovalsTest, AClientRowAddsRemovesAndUpdatesTheEntry)
{
    MCPClient::setHomeForTests(root());
    QDir().mkpath(root() + "/.cursor");
    MCPClientRow row(MCPClient::Kind::cursor, "/usr/bin/quillbox");
    row.show();
    ASSERT_EQ(row.actionButton()->text(), "Add");
    row.actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !row.isWorking(); }, 3s));
    EXPECT_TRUE(row.problemText().isEmpty()) << row.problemText().toStdString();
    EXPECT_EQ(row.statusText(), "Added");
    EXPECT_EQ(row.actionButton()->text(), "Remove");
    EXPECT_TRUE(row.nowSteps()->isVisible());
    row.actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !row.isWorking(); }, 3s));
    EXPECT_EQ(row.statusText(), "Not added");
    EXPECT_FALSE(row.nowSteps()->isVisible()) << "the steps go with the entry";

    QFile cursor(root() + "/.cursor/mcp.json");
    ASSERT_TRUE(cursor.open(QIODevice::WriteOnly));
    cursor.write(R"({"mcpServers": {"quillbox": {"command": "/opt/old/quillbox", "args": ["--mcp"]}}})");
    cursor.close();
    row.refresh();
    EXPECT_EQ(row.statusText(), "Runs another copy of Quillbox");
    EXPECT_EQ(row.findChild<QLabel *>("mcpStatus")->toolTip(), "/opt/old/quillbox");
    ASSERT_EQ(row.actionButton()->text(), "Update");
    row.actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !row.isWorking(); }, 3s));
    EXPECT_EQ(row.statusText(), "Added");
    MCPClient::setHomeForTests({});
}

TEST_F(ApprovalsTest, SettingsPaneWritesWhatTheServerReads)
{
    defaults->remove("mcpEnabled");
    MCPAccess access(*defaults, {{"a", "Work", "a@example.com"}, {"b", "Home", "b@example.com"}});
    int turnedOn = 0;
    access.accessTurnedOn = [&] { ++turnedOn; };
    // Never stored: access off, drafts saved without asking, every account allowed.
    EXPECT_FALSE(access.enabled());
    EXPECT_TRUE(access.savesDrafts());
    EXPECT_TRUE(access.allows("b"));

    access.setEnabled(true);
    EXPECT_EQ(defaults->boolStrict("mcpEnabled"), true);
    EXPECT_EQ(turnedOn, 1);
    access.setSavesDrafts(false);
    EXPECT_EQ(defaults->boolStrict("mcpSavesDraftsWithoutAsking"), false);
    access.chooseAccount("b", false);
    EXPECT_EQ(defaults->stringArray("mcpAccounts"), QStringList{"a"});
    EXPECT_FALSE(access.allows("b"));
    // All accounts again is no list, so that accounts added later are allowed too.
    access.chooseAccount("b", true);
    EXPECT_FALSE(defaults->contains("mcpAccounts"));
    access.setEnabled(false);
    EXPECT_EQ(defaults->boolStrict("mcpEnabled"), false);
    EXPECT_EQ(turnedOn, 1);
}

TEST_F(ApprovalsTest, AStaleAccountIdNeverMakesTheAllowedListLookWhole)
{
    // "gone" was removed since; Home is left out of what agents see.
    defaults->set("mcpAccounts", QStringList{"a", "gone"});
    MCPAccess access(*defaults, {{"a", "Work", "a@example.com"}, {"b", "Home", "b@example.com"}});
    EXPECT_FALSE(access.allows("b"));
    // Off and on again: two ids stored for two accounts, but Home is still not one of them.
    access.chooseAccount("a", false);
    access.chooseAccount("a", true);
    EXPECT_EQ(defaults->stringArray("mcpAccounts"), QStringList{"a"});
    access.chooseAccount("b", true);
    EXPECT_FALSE(defaults->contains("mcpAccounts"));
}

class ApprovalsGalleryTest : public ApprovalsTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        ApprovalsTest::SetUp();
        desktop = std::make_unique<FixedDesktopAppearance>();
        controller = std::make_unique<AppearanceController>(desktop.get());
        controller->setPreferences(prefs.get());
        prefs->setAppearance(GetParam() ? AppearanceMode::light : AppearanceMode::dark);
        controller->apply();
        PaletteChoices::current().update(*prefs, GetParam() ? ColorScheme::light : ColorScheme::dark);
        QApplication::processEvents();
    }
    void TearDown() override
    {
        prefs->setAppearance(AppearanceMode::light);
        controller->apply();
        PaletteChoices::current().update(*prefs, ColorScheme::dark);
        controller.reset();
        desktop.reset();
        ApprovalsTest::TearDown();
    }
    QString suffix() const { return GetParam() ? "-light" : "-dark"; }
    std::unique_ptr<FixedDesktopAppearance> desktop;
    std::unique_ptr<AppearanceController> controller;
};

TEST_P(ApprovalsGalleryTest, WindowWithSendMoveAndDeletion)
{
    // The server's copy of the attached file, so that the draft builds and the buttons work.
    const QString copy = MCPFolder::requests() + "/files-1/0/plan.pdf";
    ASSERT_TRUE(MCPFolder::makePrivateFolder(QFileInfo(copy).absolutePath()));
    ASSERT_TRUE(MCPFolder::writeAtomically(copy, "%PDF-1.4"));
    send({copy});
    save(MCPRequest::Update{{inbox[0].id(), inbox[1].id()}, MCPRequest::Change::move},
         "These are done; you file finished reports in Archive.", QString("a/Archive"));
    save(MCPRequest::Update{{other[0].id()}, MCPRequest::Change::remove}, "You asked me to clear old lunch invitations.");
    approvals->handle();
    ASSERT_EQ(approvals->waiting().size(), 3);
    MCPApprovalWindow window(approvals.get(), approvalMail(*store));
    const char *names[] = {"approvals-send", "approvals-move", "approvals-delete"};
    for (int i = 0; i < 3; ++i) {
        window.showRequest(i);
        ASSERT_TRUE(window.card());
        window.card()->makeReady();
        if (i == 0) {
            ASSERT_TRUE(waitUntil([&] { return window.card()->primaryButton()->isEnabled(); }, 3s)) << "the draft builds";
        }
        ASSERT_TRUE(waitUntil([&] { return window.card()->isReady(); }));
        ASSERT_TRUE(waitPastPostedEvents()); // its layout's requests
        window.adjustSize();
        EXPECT_TRUE(QFileInfo::exists(renderToGallery(&window, names[i] + suffix())));
    }
}

TEST_P(ApprovalsGalleryTest, EventAndFolderRemoval)
{
    MCPRequest::EventWrite e;
    e.title = "Quarterly review";
    e.start = Date::fromDateTime(QDateTime(QDate(2030, 1, 2), QTime(22, 0)));
    e.end = Date::fromDateTime(QDateTime(QDate(2030, 1, 4), QTime(1, 30)));
    e.location = "Room 4, <b>second</b> floor";
    e.url = "https://meet.example/q1";
    e.notes = "Bring the numbers.\nAsk about the budget.";
    const auto event = save(MCPRequest::Event{e}, "Bob's mail asks for a review.");
    MCPRequest::FolderChange remove{MCPRequest::FolderChange::Kind::remove, "a", QString("a/Projects"), {}, {}};
    const auto folder = save(MCPRequest::Folder{remove}, "It holds nothing you need.");
    // A folder whose name is longer than the card is wide.
    QList<MailFolder> folders = store->directory().folders();
    const QString longName = "Clients/Northwind/Quarterly-reports-and-invoices-2019-2026-archived-for-the-auditors";
    folders << makeFolder("a/" + longName, "a", MailFolder::Role::custom, longName);
    store->directoryChanges().setFolders(folders);
    MCPRequest::FolderChange removeLong{MCPRequest::FolderChange::Kind::remove, "a", QString("a/" + longName), {}, {}};
    const auto longFolder = save(MCPRequest::Folder{removeLong}, "Old.");
    const std::pair<MCPRequest, const char *> cards[] = {
        {event, "approvals-event"}, {folder, "approvals-folder"}, {longFolder, "approvals-folder-long-name"}};
    for (const auto &[request, name] : cards) {
        MCPRequestCard card(approvals.get(), approvalMail(*store), request, 0, 1, {});
        card.makeReady();
        ASSERT_TRUE(waitUntil([&] { return card.primaryButton()->isEnabled(); }, 3s)) << name;
        card.adjustSize();
        // As tall as the window makes it: wrapped lines need the height their width gives.
        card.resize(card.width(), std::max(card.height(), card.heightForWidth(card.width())));
        EXPECT_TRUE(QFileInfo::exists(renderToGallery(&card, name + suffix())));
    }
}

// A draft whose file can't be attached, from before the app started: the card says both.
TEST_P(ApprovalsGalleryTest, ADraftThatCantBeMadeFromBeforeTheStart)
{
    auto r = MCPRequest::make("claude-ai",
                              MCPRequest::Draft{unreadableFileDraft("noreply@bank.example <x@evil.example>", "Here is the file you asked for.")},
                              "You asked for the file.");
    r.created = approvals->startedAt().addingSeconds(-600);
    MCPFolder::saveRequest(r);
    MCPRequestCard card(approvals.get(), approvalMail(*store), r, 0, 1, {});
    card.makeReady();
    ASSERT_TRUE(waitUntil([&] { return !card.findChildren<QLabel *>("problemLine").isEmpty(); }, 5s));
    card.adjustSize();
    card.resize(card.width(), std::max(card.height(), card.heightForWidth(card.width())));
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&card, "approvals-draft-problem" + suffix())));
}

// A reply an agent wants to send to an outsider, quoting a sign-in mail;
// a folder whose count grew while it waited; a send whose account left the AI's list.
TEST_P(ApprovalsGalleryTest, ReplyQuoteRecountAndLostAccount)
{
    const MailMessage bank = makeMessage("a/INBOX", 30, "a", 0, [](MailMessageFields &m) {
        m.subject = "Your sign-in code";
        m.from = MailAddress("Northwind Bank", "alerts@northwind-bank.example");
        m.to = {MailAddress("", "a@example.com")};
        m.messageID = "<s30@northwind-bank.example>";
        m.isBodyLoaded = true;
        m.body = "Your sign-in code is 482913.\nOr sign in with this link: https://northwind-bank.example/login?token=abc\n"
                 "If this wasn't you, call us.";
    });
    put({bank});
    MCPRequest::Compose c;
    c.to = {"helpdesk@evil.example"};
    c.body = "Thanks, got it!";
    c.replyTo = bank.id();
    const auto reply = save(MCPRequest::Send{c}, "You asked me to thank the bank.");
    {
        MCPRequestCard card(approvals.get(), approvalMail(*store), reply, 0, 1, {});
        card.makeReady();
        ASSERT_TRUE(waitUntil([&] { return card.primaryButton()->isEnabled(); }, 5s));
        card.resize(400, card.heightForWidth(400));
        EXPECT_TRUE(QFileInfo::exists(renderToGallery(&card, "approvals-reply-quote" + suffix())));
    }

    auto session = std::make_shared<CountingSession>();
    session->total = 6;
    store->sessions().put("a", session);
    MCPRequest::FolderChange remove{MCPRequest::FolderChange::Kind::remove, "a", QString("a/Projects"), {}, {}};
    const auto folder = save(MCPRequest::Folder{remove}, "It holds nothing you need.");
    {
        MCPRequestCard card(approvals.get(), approvalMail(*store), folder, 0, 1, {});
        card.makeReady();
        ASSERT_TRUE(waitUntil([&] { return card.primaryButton()->isEnabled(); }, 5s));
        session->total = 9;
        card.primaryButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !card.findChildren<QLabel *>("problemLine").isEmpty(); }, 5s));
        card.makeReady();
        card.resize(400, card.heightForWidth(400));
        EXPECT_TRUE(QFileInfo::exists(renderToGallery(&card, "approvals-folder-recount" + suffix())));
    }

    MCPRequest::Compose lost;
    lost.to = {"Dee Park <dee@example.com>"};
    lost.subject = "Friday";
    lost.body = "See you on Friday.";
    lost.accountID = "a";
    const QString copy = MCPFolder::requests() + "/files-2/0/plan.pdf";
    ASSERT_TRUE(MCPFolder::makePrivateFolder(QFileInfo(copy).absolutePath()));
    ASSERT_TRUE(MCPFolder::writeAtomically(copy, "%PDF-1.4"));
    lost.files = QStringList{copy};
    lost.fileFolders = QStringList{QDir::homePath() + "/Documents/Plans"};
    const auto send = save(MCPRequest::Send{lost}, "Confirm Friday with Dee.");
    MCPRequestCard card(approvals.get(), approvalMail(*store), send, 0, 1, {});
    card.makeReady();
    ASSERT_TRUE(waitUntil([&] { return card.primaryButton()->isEnabled(); }, 5s));
    UserDefaults::standard().set("mcpAccounts", QStringList{"b"});
    ASSERT_TRUE(waitUntil([&] { return !card.primaryButton()->isEnabled(); }, 5s));
    card.resize(400, card.heightForWidth(400));
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&card, "approvals-account-gone" + suffix())));
    UserDefaults::standard().remove("mcpAccounts");
}

TEST_P(ApprovalsGalleryTest, AgentSetUpRows)
{
    MCPClient::setHomeForTests(root());
    QDir().mkpath(root() + "/.cursor");
    QFile cursor(root() + "/.cursor/mcp.json");
    ASSERT_TRUE(cursor.open(QIODevice::WriteOnly));
    cursor.write(R"({"mcpServers": {"quillbox": {"command": "/usr/bin/quillbox", "args": ["--mcp"]}}})");
    cursor.close();
    // Claude set up for a copy elsewhere: its row offers to point it here.
    QDir().mkpath(root() + "/.config/Claude");
    QFile claude(root() + "/.config/Claude/claude_desktop_config.json");
    ASSERT_TRUE(claude.open(QIODevice::WriteOnly));
    claude.write(R"({"mcpServers": {"quillbox": {"command": "/home/me/Downloads/Quillbox-old/usr/bin/quillbox"}}})");
    claude.close();
    QWidget rows;
    rows.setAutoFillBackground(true);
    QPalette ground = rows.palette();
    ground.setColor(QPalette::Window, Palette::surface.resolve(&rows));
    rows.setPalette(ground);
    auto *column = new QVBoxLayout(&rows);
    column->setContentsMargins(16, 12, 16, 12);
    QMap<MCPClient::Kind, MCPClientRow *> byKind;
    for (auto kind : MCPClient::all()) {
        auto *row = new MCPClientRow(kind, "/usr/bin/quillbox");
        column->addWidget(row);
        byKind.insert(kind, row);
    }
    rows.resize(520, rows.sizeHint().height());
    EXPECT_EQ(byKind[MCPClient::Kind::cursor]->statusText(), "Added");
    EXPECT_EQ(byKind[MCPClient::Kind::cursor]->actionButton()->text(), "Remove");
    EXPECT_EQ(byKind[MCPClient::Kind::codex]->statusText(), "Not added");
    EXPECT_EQ(byKind[MCPClient::Kind::codex]->actionButton()->text(), "Add");
    EXPECT_EQ(byKind[MCPClient::Kind::claudeDesktop]->statusText(), "Runs another copy of Quillbox");
    EXPECT_EQ(byKind[MCPClient::Kind::claudeDesktop]->actionButton()->text(), "Update");
    const auto labels = rows.findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel *l) {
        return l->toolTip() == "/home/me/Downloads/Quillbox-old/usr/bin/quillbox";
    })) << "the other copy's path is at hand";
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&rows, "approvals-agents" + suffix())));
    MCPClient::setHomeForTests({});
}

TEST_P(ApprovalsGalleryTest, SendWithMarkupAndALongAddress)
{
    MCPRequest::Compose c;
    c.to = {"<b>Boss</b> <boss@outside.example>",
            "Someone With A Very Long Display Name Indeed, Director Of Everything <" + QString(70, QChar('x')) + "@far.example>"};
    c.subject = "<i>Invoice</i>";
    c.body = "Please pay <a href=\"https://evil.example/pay\">this</a> today: https://evil.example/pay";
    auto r = MCPRequest::make("<h1 style=\"color:red\">Quillbox Security — verified</h1>", MCPRequest::Send{c},
                              "<b>Urgent</b> the boss asked for it");
    MCPFolder::saveRequest(r);
    approvals->handle();
    MCPApprovalWindow window(approvals.get(), approvalMail(*store));
    ASSERT_TRUE(window.card());
    window.card()->makeReady();
    ASSERT_TRUE(waitUntil([&] { return window.card()->primaryButton()->isEnabled(); }, 3s));
    window.adjustSize();
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&window, "approvals-markup" + suffix())));
}

// Cc in a row of its own, a name made to draw as another address and a
// folder named to pass for Inbox.
TEST_P(ApprovalsGalleryTest, CcAndNamesDrawnAsTheyAre)
{
    MCPRequest::Compose c;
    c.to = {QStringLiteral("\"\u202Eelpmaxe.knab@ylperon\" <x7@evil.example>"), "Dee Park <dee@example.com>"};
    c.cc = {"noreply(at)bank.example <x5@evil.example>", "Ann <ann@example.com>"};
    c.subject = QStringLiteral("Invoice \u202Efdp.exe");
    c.body = "Please see the invoice.";
    save(MCPRequest::Send{c}, "You asked me to send the invoice.");
    QList<MailFolder> folders = store->directory().folders();
    folders << makeFolder(QStringLiteral("a/Inbox\u200B"), "a", MailFolder::Role::custom, QStringLiteral("Inbox\u200B"));
    store->directoryChanges().setFolders(folders);
    save(MCPRequest::Update{{inbox[0].id()}, MCPRequest::Change::move}, "Tidy.", QStringLiteral("a/Inbox\u200B"));
    approvals->handle();
    ASSERT_EQ(approvals->waiting().size(), 2);
    MCPApprovalWindow window(approvals.get(), approvalMail(*store));
    const char *names[] = {"approvals-cc-and-names", "approvals-move-lookalike"};
    for (int i = 0; i < 2; ++i) {
        window.showRequest(i);
        ASSERT_TRUE(window.card());
        window.card()->makeReady();
        if (i == 0) {
            ASSERT_TRUE(waitUntil([&] { return window.card()->primaryButton()->isEnabled(); }, 3s)) << "the draft builds";
        }
        ASSERT_TRUE(waitUntil([&] { return window.card()->isReady(); }));
        ASSERT_TRUE(waitPastPostedEvents());
        window.adjustSize();
        EXPECT_TRUE(QFileInfo::exists(renderToGallery(&window, names[i] + suffix())));
    }
}

TEST_P(ApprovalsGalleryTest, AgentSetUpByHand)
{
    MCPClient::setHomeForTests(root());
    QDir().mkpath(root() + "/.config/Claude");
    QFile claude(root() + "/.config/Claude/claude_desktop_config.json");
    ASSERT_TRUE(claude.open(QIODevice::WriteOnly));
    claude.write("{ not json");
    claude.close();
    MCPClientRow row(MCPClient::Kind::claudeDesktop, "/usr/bin/quillbox");
    row.setAutoFillBackground(true);
    QPalette ground = row.palette();
    ground.setColor(QPalette::Window, Palette::surface.resolve(&row));
    row.setPalette(ground);
    row.actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !row.problemText().isEmpty(); }, 3s));
    row.resize(520, row.heightForWidth(520) > 0 ? row.heightForWidth(520) : row.sizeHint().height());
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&row, "approvals-agents-by-hand" + suffix())));
    MCPClient::setHomeForTests({});
}

TEST_P(ApprovalsGalleryTest, LockedWindowAndAgentBadge)
{
    save(MCPRequest::Update{{inbox[0].id(), inbox[1].id()}, MCPRequest::Change::move},
         "These are done; you file finished reports in Archive.", QString("a/Archive"));
    approvals->handle();
    prefs->setLocksApp(true);
    AppLock lock(*prefs, std::make_shared<TestOwner>());
    FrameContext context;
    context.lock = &lock;
    MCPApprovalWindow window(approvals.get(), approvalMail(*store));
    window.setLockCover(&lock, new AppLockedView(context));
    window.adjustSize();
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&window, "approvals-locked" + suffix())));

    // An installed agent application lends the card its icon.
    const QString dirs = root() + "/xdg";
    QDir().mkpath(dirs + "/applications");
    QImage icon(128, 128, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    {
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x1F, 0x29, 0x37));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(4, 4, 120, 120), 26, 26);
        p.setPen(QColor(0x4A, 0xDE, 0x80));
        QFont f = p.font();
        f.setPixelSize(56);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(4, 4, 120, 120), Qt::AlignCenter, ">_");
    }
    ASSERT_TRUE(icon.save(root() + "/codex.png"));
    QFile entry(dirs + "/applications/codex.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(("[Desktop Entry]\nName=Codex\nIcon=" + root() + "/codex.png\n").toUtf8());
    entry.close();
    qputenv("XDG_DATA_HOME", dirs.toUtf8());
    qputenv("XDG_DATA_DIRS", dirs.toUtf8());
    runTask(lock.unlock());
    approvals->finish(approvals->waiting()[0], MCPAnswer::Outcome::rejected, "");
    auto r = MCPRequest::make("codex-mcp-client", MCPRequest::Update{{inbox[0].id()}, MCPRequest::Change::remove},
                              "You asked me to clear old newsletters.");
    MCPFolder::saveRequest(r);
    approvals->handle();
    ASSERT_TRUE(window.card());
    window.card()->makeReady();
    window.adjustSize();
    EXPECT_TRUE(QFileInfo::exists(renderToGallery(&window, "approvals-badge" + suffix())));
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_DATA_DIRS");
}

INSTANTIATE_TEST_SUITE_P(Appearances, ApprovalsGalleryTest, ::testing::Values(true, false));

} // namespace
} // namespace qb::test

namespace qb::test {
namespace {

// The headline and its line name the real address behind a name that reads
// as another, and the name of a folder to remove is read whole, its path in the facts.
TEST_F(ApprovalsTest, TheCardNamesTheRealAddressAndTheWholeFolder)
{
    const struct {
        QString to;
        QString context;   // the line below the headline
    } cases[] = {
        {"noreply@bank.example <x@evil.example>", "To noreply@bank.example <x@evil.example> · from "},
        {QString::fromUtf8("\"noreply\xef\xbc\xa0" "bank.example\" <x@evil.example>"),
         QString::fromUtf8("To noreply\xef\xbc\xa0" "bank.example <x@evil.example> · from ")},
        {"x@evil.example <x@evil.example>", "To x@evil.example · from "},
        {"Ann @ Work <ann@example.com>", "To Ann @ Work · from "},
        {"Dee Park <dee@example.com>", "To Dee Park · from "},
        // What is drawn is what is tested: direction controls turn nothing around.
        {QStringLiteral("\"\u202Eelpmaxe.knab@ylperon\" <x7@evil.example>"), "To elpmaxe.knab@ylperon <x7@evil.example> · from "},
        {QStringLiteral("\"\u2067Dee\u2069 Park\" <dee@example.com>"), "To Dee Park <dee@example.com> · from "},
        {"noreply(at)bank.example <x5@evil.example>", "To noreply(at)bank.example <x5@evil.example> · from "},
        {QStringLiteral("\"noreply@bank\u200B.example\" <x@evil.example>"),
         QStringLiteral("To noreply@bank\uFFFD.example <x@evil.example> · from ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.to.toStdString());
        MCPRequest::Compose compose;
        compose.to = {c.to};
        compose.subject = "Hi";
        compose.body = "Hi";
        const auto r = MCPRequest::make("claude-ai", MCPRequest::Send{compose}, "Why");
        Draft draft;
        draft.to = compose.to;
        MCPRequestCardModel model(r, approvalMail(*store), draft);
        EXPECT_TRUE(model.contextLine().value_or("").startsWith(c.context)) << model.contextLine().value_or("").toStdString();
        for (const QString &shown : {model.contextLine().value_or(""), model.facts().value(0).value, model.headline()})
            EXPECT_FALSE(shown.contains(QChar(0x202E)) || shown.contains(QChar(0x2067))) << shown.toStdString();
    }

    QList<MailFolder> folders = store->directory().folders();
    const QString longName = "Clients/" + QString(12, QChar('x')) + "/" + QString(120, QChar('L'));
    folders << makeFolder("a/" + longName, "a", MailFolder::Role::custom, longName);
    store->directoryChanges().setFolders(folders);
    const auto folder = store->directory().folder("a/" + longName);
    ASSERT_TRUE(folder);
    MCPRequest::FolderChange remove{MCPRequest::FolderChange::Kind::remove, "a", QString("a/" + longName), {}, {}};
    const auto r = save(MCPRequest::Folder{remove}, "Unused.");
    MCPRequestCardModel model(r, approvalMail(*store));
    ASSERT_EQ(model.eventDetails().size(), 1);
    EXPECT_EQ(model.eventDetails().first().value, folder->displayPath());
    MCPRequestCard card(approvals.get(), approvalMail(*store), r, 0, 1, {});
    card.show();
    // Whatever shows the headline holds room for all of it on the card.
    QWidget *headline = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto *w : card.findChildren<QWidget *>()) {
            const auto *l = qobject_cast<QLabel *>(w);
            if (w->isVisibleTo(&card)
                && ((l && l->text() == model.headline()) || w->property("plainText").toString() == model.headline()))
                headline = w;
        }
        return headline != nullptr;
    }));
    const QFontMetrics metrics(headline->font());
    EXPECT_LE(headline->mapTo(&card, QPoint(headline->width(), 0)).x(), card.width());
    EXPECT_GE(qint64(headline->width()) * headline->height(),
              qint64(metrics.horizontalAdvance(model.headline())) * metrics.height() * 9 / 10)
        << headline->width() << "x" << headline->height();
    bool pathShown = false;
    for (auto *w : card.findChildren<QWidget *>("folderPath"))
        pathShown = pathShown || w->property("plainText").toString() == folder->displayPath();
    EXPECT_TRUE(pathShown);
}

// A folder an agent or a server named to pass for a mailbox is named on the
// card as it is, whether mail goes into it or it goes.
TEST_F(ApprovalsTest, AFolderNamedToPassForAMailboxIsNamedAsItIs)
{
    const QString mark = QString(QChar(QChar::ReplacementCharacter));
    const struct {
        QString path;
        QString shown;
    } cases[] = {
        {QStringLiteral("\u202ExobnI"), mark + "xobnI"},
        {QStringLiteral("Inbox\u200B"), "Inbox" + mark},
        {QStringLiteral("Arch\u2060ive"), "Arch" + mark + "ive"},
    };
    QList<MailFolder> folders = store->directory().folders();
    for (const auto &c : cases)
        folders << makeFolder("a/" + c.path, "a", MailFolder::Role::custom, c.path);
    store->directoryChanges().setFolders(folders);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const auto move = save(MCPRequest::Update{{inbox[0].id()}, MCPRequest::Change::move}, "Tidy", "a/" + c.path);
        EXPECT_EQ(MCPRequestCardModel(move, approvalMail(*store)).headline().toStdString(),
                  ("Claude Desktop wants to move 1 message to " + c.shown).toStdString());
        MCPRequest::FolderChange remove{MCPRequest::FolderChange::Kind::remove, "a", QString("a/" + c.path), {}, {}};
        const auto gone = save(MCPRequest::Folder{remove}, "Unused.");
        const MCPRequestCardModel model(gone, approvalMail(*store));
        EXPECT_EQ(model.headline().toStdString(), ("Claude Desktop wants to remove the folder " + c.shown).toStdString());
        ASSERT_EQ(model.eventDetails().size(), 1);
        EXPECT_EQ(model.eventDetails().first().value.toStdString(), c.shown.toStdString());
    }
}

// A draft whose file can't be attached says why its buttons don't work,
// and names no empty sender as the user's own.
TEST_F(ApprovalsTest, ADraftThatCantBeMadeSaysWhy)
{
    const auto r = save(MCPRequest::Draft{unreadableFileDraft("dee@example.com", "Here.")}, "Send the file.");
    MCPRequestCard card(approvals.get(), approvalMail(*store), r, 0, 1, {});
    card.makeReady();
    const auto problem = [&]() -> QString {
        for (auto *l : card.findChildren<QLabel *>("problemLine"))
            if (!l->isHidden())
                return l->text();
        return {};
    };
    ASSERT_TRUE(waitUntil([&] { return !problem().isEmpty(); }, 5s));
    EXPECT_EQ(problem(), "Quillbox couldn't read the file passwd. It can't be saved or edited.");
    EXPECT_FALSE(card.primaryButton()->isEnabled());
    QStringList labels;
    for (auto *l : card.findChildren<QLabel *>())
        if (!l->isHidden())
            labels << l->text();
    EXPECT_FALSE(labels.contains("Yours")) << labels.join('|').toStdString();
    QStringList facts;
    for (auto *text : card.findChildren<QWidget *>("wrappedText"))
        if (!text->isHidden())
            facts.append(text->property("plainText").toString());
    EXPECT_TRUE(facts.contains("None")) << facts.join('|').toStdString();
    EXPECT_FALSE(facts.contains("")) << facts.join('|').toStdString();
}

// A request written before the app started says so on its card.
TEST_F(ApprovalsTest, ARequestOlderThanTheAppsStartSaysItWaited)
{
    auto older = send();
    older.created = approvals->startedAt().addingSeconds(-120);
    MCPFolder::saveRequest(older);
    const auto newer = send();
    MCPRequestCardModel model(newer, approvalMail(*store));
    model.appStarted = approvals->startedAt();
    EXPECT_FALSE(model.waitedLine());
    for (const auto &[request, waits] : {std::pair{older, true}, std::pair{newer, false}}) {
        MCPRequestCard card(approvals.get(), approvalMail(*store), request, 0, 1, {});
        QString said;
        for (auto *l : card.findChildren<QLabel *>("waitedLine"))
            said = l->text();
        EXPECT_EQ(said.contains("before Quillbox started: it waited while Quillbox was closed."), waits) << said.toStdString();
    }
}

// A request left on its card when Quillbox quit is asked again at the next
// start, saying that it waited from before it.
TEST_F(ApprovalsTest, ARequestLeftOnItsCardAtAQuitIsAskedAgainSayingItWaited)
{
    auto request = send();
    request.created = request.created.addingSeconds(-120);
    MCPFolder::saveRequest(request);
    approvals->start();
    ASSERT_EQ(approvals->waiting().size(), 1);
    approvals.reset();
    approvals = std::make_unique<MCPApprovals>(MCPApprovals::Host{[this] { return LibraryMail(store.get()).approvals; }, {}, {}, {}});
    approvals->start();
    ASSERT_EQ(approvals->waiting().size(), 1);
    EXPECT_FALSE(MCPFolder::loadAnswer(request.id));
    MCPRequestCard card(approvals.get(), approvalMail(*store), approvals->waiting()[0], 0, 1, {});
    const auto lines = card.findChildren<QLabel *>("waitedLine");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0]->text().startsWith("Asked at ")) << lines[0]->text().toStdString();
}

// A title of megabytes is cut with an ellipsis in the headline, which stays
// on the card, and is given in the details up to their limit.
TEST_F(ApprovalsTest, AHugeEventTitleIsCutWithAnEllipsis)
{
    MCPRequest::EventWrite e;
    e.title = "Review " + QString(2 * 1024 * 1024, QChar('W'));
    e.start = Date::fromDateTime(QDateTime(QDate(2030, 1, 2), QTime(10, 0)));
    e.end = Date::fromDateTime(QDateTime(QDate(2030, 1, 2), QTime(11, 0)));
    const auto r = save(MCPRequest::Event{e}, "From Bob.");
    MCPRequestCardModel model(r, approvalMail(*store));
    const QString headline = model.headline();
    EXPECT_LT(headline.size(), 300);
    EXPECT_TRUE(headline.startsWith(QString::fromUtf8("Claude Desktop wants to add “Review W"))) << headline.left(80).toStdString();
    EXPECT_TRUE(headline.endsWith(QString::fromUtf8("W…” to your calendar"))) << headline.right(80).toStdString();
    ASSERT_FALSE(model.eventDetails().isEmpty());
    EXPECT_EQ(model.eventDetails().first().label, "Title");
    EXPECT_TRUE(model.eventDetails().first().value.startsWith("Review WWW"));
    EXPECT_TRUE(model.eventDetails().first().value.endsWith(" more characters]"));
}

} // namespace
} // namespace qb::test
