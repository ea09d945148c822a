// The pieces around a shown message: the subject bar, the notices and the
// list of blocked trackers, unsubscribing (the question, the outcome and the
// guarded one-click request), the toolbar's layouts, the draft reply row,
// the trimming of a formatted reply, links of other schemes, and the slot
// for a conversation view.

#include "DetailFixture.h"
#include "mail/store/StoreHooks.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/StoreDirectory.h"

#include "mail/store/MessageMoves.h"
#include "mail/store/ListState.h"
#include "mail/text/ContactNames.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/ToolButtons.h"
#include "ui/reading/DetailDraftRow.h"
#include "ui/reading/DetailNotices.h"
#include "ui/reading/DetailPane.h"
#include "ui/reading/DetailReplyTrim.h"
#include "ui/reading/DetailState.h"
#include "ui/reading/DetailSubjectBar.h"
#include "ui/reading/SingleMessageView.h"
#include "ui/reading/UnsubscribeButton.h"
#include "ui/web/DetailLinks.h"
#include "ui/web/MessageWebView.h"
#include "ui/window/RowPlaces.h"

#include <QApplication>
#include <QLabel>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QVariantAnimation>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

FormattedParagraph para(std::initializer_list<const char *> runs, std::optional<FormattedParagraph::List> list = {})
{
    FormattedParagraph p;
    for (const char *r : runs)
        p.runs.append(FormattedRun{QString::fromUtf8(r)});
    p.list = list;
    return p;
}

// One entry per run, in order, so comparing the result checks both how many runs are left and what
// each says. Looks, list and alignment are not part of it and have to be compared separately.
QStringList texts(const FormattedParagraph &p)
{
    QStringList out;
    for (const FormattedRun &r : p.runs)
        out.append(r.text);
    return out;
}

TEST(ReplyTrim, EdgesAreCleanedAndTheMiddleIsKept)
{
    EXPECT_TRUE(trimmedParagraphs({}).isEmpty());
    // Blank means white space of several kinds: spaces, a tab, a no-break space, or no runs at
    // all. With nothing but such paragraphs the result is empty rather than one blank paragraph.
    EXPECT_TRUE(trimmedParagraphs({para({"  ", "\t"}), para({}), para({"\u00a0"})}).isEmpty());

    // The outer edges are the start of the first paragraph and the end of the last. So "Hello  "
    // keeps its trailing spaces, "  world " loses only the one at its end, and the blank paragraph
    // between them survives because text stands on both sides.
    const auto three = trimmedParagraphs({para({"Hello  "}), para({" "}), para({"  world "})});
    ASSERT_EQ(three.size(), 3);
    EXPECT_EQ(texts(three[0]), QStringList{u8("Hello  ")});
    EXPECT_EQ(texts(three[1]), QStringList{u8(" ")});
    EXPECT_EQ(texts(three[2]), QStringList{u8("  world")});

    // A single paragraph is first and last at once: its first run is cut on the left, its last run
    // on the right, and the lone space between them stays as a run of its own.
    const auto runs = trimmedParagraphs({para({"  Hi", " ", "there  "})});
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(texts(runs[0]), (QStringList{u8("Hi"), u8(" "), u8("there")}));

    // Only the first run is trimmed, even when it empties.
    const auto second = trimmedParagraphs({para({"  ", " Hi"})});
    ASSERT_EQ(second.size(), 1);
    // The emptied run is dropped, which makes " Hi" the first one left, but its leading space is
    // not looked at again.
    EXPECT_EQ(texts(second[0]), QStringList{u8(" Hi")});

    // A list paragraph stays, blank or not; its emptied run goes.
    const auto listed = trimmedParagraphs({para({"  "}, FormattedParagraph::List::bulleted), para({"item"})});
    ASSERT_EQ(listed.size(), 2);
    // Being in a list protects the paragraph from removal, not its text from trimming, so a bullet
    // with no runs is a valid result.
    EXPECT_TRUE(listed[0].runs.isEmpty());
    EXPECT_EQ(listed[0].list, FormattedParagraph::List::bulleted);

    // A line break is not blank, but it is white space at the edge.
    const auto broken = trimmedParagraphs({para({"\n"}), para({"text\r\n"})});
    // The paragraph holding only "\n" is not dropped from the start as a space would be, yet its
    // text is trimmed away, leaving a paragraph without runs. In the last one "\r\n" goes as a
    // pair.
    ASSERT_EQ(broken.size(), 2);
    EXPECT_TRUE(broken[0].runs.isEmpty());
    EXPECT_EQ(texts(broken[1]), QStringList{u8("text")});

    // The look of a shortened run is kept.
    FormattedParagraph bold = para({"  strong  "});
    // Bold and italic sit on the run, alignment on the paragraph. Trimming has to change the text
    // inside them, since building new ones from the text alone would lose all three.
    bold.runs[0].bold = bold.runs[0].italic = true;
    bold.alignment = FormattedParagraph::Alignment::center;
    const auto kept = trimmedParagraphs({bold});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept[0].runs[0].bold && kept[0].runs[0].italic);
    EXPECT_EQ(kept[0].alignment, FormattedParagraph::Alignment::center);
    EXPECT_EQ(kept[0].runs[0].text, u8("strong"));
}

TEST(OutsideLinksTest, WebAndMailOpenOtherSchemesAskAndTheAnswerDecides)
{
    using K = OutsideLinks::Kind;
    const QPair<const char *, K> cases[] = {
        {"https://example.org/a", K::opens},   {"HTTP://Example.org", K::opens},     {"mailto:ann@example.org", K::opens},
        {"file:///etc/passwd", K::refused},    {"slack://open?team=1", K::asks},     {"tel:+4912345", K::asks},
        {"javascript:alert(1)", K::refused},   {"data:text/html,hi", K::refused},    {"https:///nohost", K::refused},
        {"relative/path", K::refused},
    };
    for (const auto &[url, kind] : cases)
        EXPECT_EQ(OutsideLinks::kindOf(QUrl(QString::fromLatin1(url))), kind) << url;

    QList<QUrl> opened;
    QList<QUrl> asked;
    // The opener only records, so no browser starts during the test, and the two lists together
    // tell what happened to each link.
    const URLOpener opener = [&](const QUrl &u) { opened.append(u); };
    bool answer = false;
    // The answer is captured by reference: the same asker says no to the first links and yes once
    // the variable is changed below.
    const OutsideLinks::Asker asker = [&](const QUrl &u) {
        asked.append(u);
        return answer;
    };
    // With the answer at no, these five calls cover each outcome: the web link opens unasked, the
    // slack link is asked about and stays shut, and the two file links and the script link reach
    // neither list.
    openClickedLink(QUrl(u8("https://example.org/a")), nullptr, asker, opener);
    openClickedLink(QUrl(u8("slack://open?team=1")), nullptr, asker, opener);
    openClickedLink(QUrl(u8("file:///home/ann/run.desktop")), nullptr, asker, opener);
    openClickedLink(QUrl(u8("FILE:///home/ann/run.desktop")), nullptr, asker, opener);
    openClickedLink(QUrl(u8("javascript:alert(1)")), nullptr, asker, opener);
    EXPECT_EQ(asked, QList<QUrl>{QUrl(u8("slack://open?team=1"))}) << "a file of this computer is not even asked about";
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u8("https://example.org/a"))});
    answer = true;
    openClickedLink(QUrl(u8("zoommtg://join?id=1")), nullptr, asker, opener);
    EXPECT_EQ(opened.last(), QUrl(u8("zoommtg://join?id=1")));

    // The question itself: No is the answer offered, and it stops nothing.
    openClickedLink(QUrl(u8("slack://open?team=1")), nullptr, {}, opener);
    QApplication::processEvents();
    QMessageBox *box = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible())
            box = b;
    // Both assertions stop the test here, because the lines below go through these pointers.
    ASSERT_TRUE(box);
    ASSERT_TRUE(box->defaultButton());
    // The default button is the one Enter presses, so a hasty key must land on the rejecting one.
    EXPECT_EQ(box->buttonRole(box->defaultButton()), QMessageBox::RejectRole);
    for (auto *label : box->findChildren<QLabel *>())
        if (!label->text().isEmpty()) {
            // In rich text, markup inside a link would be rendered and the question could show
            // something other than the real target. Labels without text are passed over.
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << "the link as the mail wrote it";
        }
    // Counting before the click lets the check stand whatever was opened earlier in the test.
    const qsizetype before = opened.size();
    box->defaultButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(opened.size(), before);
}

TEST_F(DetailTest, TheSubjectBarFadesInAndTakesClicksOnlyWhenNearlyOpaque)
{
    struct Case {
        double progress, content, ground;
        bool clicks;
    };
    // The ground comes first and is full at 0.5, when the content is still invisible. The content
    // values fit a rise from 0.6 to 1: at 0.8 it is 0.2 / 0.4 = 0.5, at 0.9 it is 0.3 / 0.4 =
    // 0.75. Clicks start somewhere after 0.8 and no later than 0.9.
    const Case cases[] = {{0, 0, 0, false}, {0.5, 0, 1, false}, {0.8, 0.5, 1, false}, {0.9, 0.75, 1, true}, {1, 1, 1, true}};
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(SubjectBar::contentOpacity(c.progress), c.content) << c.progress;
        EXPECT_DOUBLE_EQ(SubjectBar::groundOpacity(c.progress), c.ground) << c.progress;
        EXPECT_EQ(SubjectBar::takesClicks(c.progress), c.clicks) << c.progress;
    }

    // The names are shared by the whole program, not held by the store. They are set before the
    // bar is built and emptied again below, so that other tests don't see them.
    ContactNames::setNames({{u8("s1@example.org"), u8("Sam From Contacts")}});
    // A null subject makes the bar fall back to its placeholder text.
    const QString id = add(u8("INBOX"), 1, [](MailMessageFields &f) { f.subject = QString(); });
    ReadingScroll scroll;
    int ups = 0;
    SubjectBar bar(store.get(), reading->facts, *store->message(id), &scroll, [&] { ++ups; });
    EXPECT_FALSE(bar.isVisibleTo(nullptr)); // not built before the first scroll
    EXPECT_EQ(bar.senderText(), u8("Sam From Contacts"));
    EXPECT_EQ(bar.subjectText(), u8("(No Subject)"));
    EXPECT_FALSE(bar.showsDivider()); // no body, no way to unsubscribe
    EXPECT_FALSE(bar.unsubscribeButton());
    ContactNames::setNames({});

    // With the header ending at 300, an offset of 261 already brings the bar in, 39 short of the
    // end, and going back to 254 takes it out again.
    scroll.setHeaderEnd(300);
    scroll.offsetChanged(261);
    EXPECT_TRUE(scroll.makesBar());
    EXPECT_TRUE(scroll.showsBar());
    // The progress is animated, so the end value has to be waited for. The mouse attribute is read
    // only then, since it depends on how far the fade has come.
    ASSERT_TRUE(waitUntil([&] { return bar.progress() == 1.0; }));
    EXPECT_FALSE(bar.testAttribute(Qt::WA_TransparentForMouseEvents));
    scroll.offsetChanged(254);
    ASSERT_TRUE(waitUntil([&] { return bar.progress() == 0.0; }));
    // While transparent for the mouse, the bar lets clicks through to whatever lies under it,
    // although the widget itself still exists there.
    EXPECT_TRUE(bar.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(DetailTest, NoticesTellOfTrackersAndOfferTheWayOut)
{
    EXPECT_EQ(MessageNotices::trackerText(1), u8("1 tracker blocked"));
    EXPECT_EQ(MessageNotices::trackerText(2), u8("2 trackers blocked"));
    // One tracker for each way of naming a row: a known service with its host, a host alone, and
    // neither, which gets a general phrase in place of an empty row.
    const QList<TrackerShield::Blocked> trackers{{u8("mc.example.com"), u8("Mailchimp")},
                                                 {u8("pixel.example.net"), std::nullopt},
                                                 {QString(), std::nullopt}};
    BlockedTrackerList list(trackers);
    EXPECT_EQ(list.rowTexts(), (QStringList{u8("Mailchimp · mc.example.com"), u8("pixel.example.net"),
                                            u8("An invisible image")}));

    const QString plain = add(u8("INBOX"), 1);
    // No trackers and no way to unsubscribe leave the row with nothing to show, and it must say so
    // itself through isEmpty.
    MessageNotices nothing(&store->storeSignals(), &store->unsubscribes(), &store->directory(), *store->message(plain), {}, std::nullopt);
    EXPECT_TRUE(nothing.isEmpty());

    // A list header decides; a link in the body counts only without one.
    const char *body = "<p>News</p><a href=\"https://list.example.org/leave\">Unsubscribe</a>";
    // The link can be found only in a loaded body, hence the flag set along with the HTML.
    const QString withLink = add(u8("INBOX"), 2, [&](MailMessageFields &f) {
        f.html = u8(body);
        f.isBodyLoaded = true;
    });
    const QString withHeader = add(u8("INBOX"), 3, [&](MailMessageFields &f) {
        f.html = u8(body);
        f.isBodyLoaded = true;
        MailUnsubscribe u;
        u.mail = QUrl(u8("mailto:leave@list.example.org"));
        f.unsubscribe = u;
    });
    // The way out of a body is not known at once: the question is repeated until the facts have an
    // answer. Only after that may the result be dereferenced, as the next lines do.
    ASSERT_TRUE(waitUntil([&] { return unsubscribeOption(*store->message(withLink), reading->facts).has_value(); }));
    const auto web = unsubscribeOption(*store->message(withLink), reading->facts);
    EXPECT_EQ(web->web, QUrl(u8("https://list.example.org/leave")));
    // A link from the body is a page to visit and nothing more. It gives no mail address and must
    // not count as a one-click request.
    EXPECT_FALSE(web->mail);
    EXPECT_FALSE(web->oneClick);
    // The same HTML is in this message, but the header's mail address comes back without the link.
    // The two sources are not merged, or the web field would be filled.
    const auto header = unsubscribeOption(*store->message(withHeader), reading->facts);
    EXPECT_FALSE(header->web);
    EXPECT_EQ(header->mail, QUrl(u8("mailto:leave@list.example.org")));

    MessageNotices row(&store->storeSignals(), &store->unsubscribes(), &store->directory(), *store->message(withLink), trackers, web);
    ASSERT_TRUE(row.trackerNotice());
    ASSERT_TRUE(row.unsubscribeButton());
    EXPECT_FALSE(row.isEmpty());
    // The popover doesn't exist until the notice is clicked, so the click has to come before the
    // list is looked for inside it.
    EXPECT_FALSE(row.trackerPopover());
    row.trackerNotice()->click();
    ASSERT_TRUE(row.trackerPopover());
    EXPECT_TRUE(row.trackerPopover()->findChild<BlockedTrackerList *>());
    row.trackerPopover()->close();
}

TEST_F(DetailTest, UnsubscribingAsksSaysWhatHappensAndEndsUnsubscribed)
{
    // The name is what the question's title uses. The capitals in the address matter at the end of
    // the test, where a later message has the same address in lower case.
    const QString id = add(u8("INBOX"), 1, [](MailMessageFields &f) {
        f.from = MailAddress{u8("Weekly Letter"), u8("Letter@News.example.org")};
    });
    const MailMessage message = *store->message(id);
    // A null pointer leaves that field unset, which differs from an empty link: what is set
    // decides between request, mail and page.
    const auto way = [](const char *web, const char *mail, bool oneClick) {
        MailUnsubscribe u;
        if (web)
            u.web = QUrl(QString::fromLatin1(web));
        if (mail)
            u.mail = QUrl(QString::fromLatin1(mail));
        u.oneClick = oneClick;
        return u;
    };
    EXPECT_EQ(UnsubscribeWords::title(message), u8("Unsubscribe from Weekly Letter?"));
    // The choice runs in order. A one-click https link is a request and names the account's
    // address; without one-click, a usable mail address goes before the page; the page comes last.
    EXPECT_EQ(UnsubscribeWords::explanation(&store->directory(), message, way("https://l.example.org/u", nullptr, true)),
              u8("The list is told to stop sending to a@example.com. Mail already sent stays."));
    EXPECT_EQ(UnsubscribeWords::explanation(&store->directory(), message, way("https://l.example.org/u", "mailto:u@l.example.org", false)),
              u8("An unsubscribe request is sent from your account to the list. Mail already sent stays."));
    EXPECT_EQ(UnsubscribeWords::explanation(&store->directory(), message, way("https://l.example.org/u", nullptr, false)),
              u8("The list's unsubscribe page opens in your browser."));
    // A mail address that can't be written to falls back to the page, and the question says so.
    EXPECT_EQ(UnsubscribeWords::explanation(&store->directory(), message, way("https://l.example.org/u", "mailto:nobody", false)),
              u8("The list's unsubscribe page opens in your browser."));
    // The question names where the request goes, every address and link whole.
    const struct {
        MailUnsubscribe way;
        QString where;
    } destinations[] = {
        {way("https://l.example.org/u?id=7&list=<b>x</b>", nullptr, true),
         u8("The request goes to https://l.example.org/u?id=7&list=%3Cb%3Ex%3C/b%3E")},
        {way("http://l.example.org/leave", nullptr, true), u8("The page: http://l.example.org/leave")},
        {way("https://l.example.org/u", "mailto:leave@l.example.org?subject=stop%20it", false),
         u8("The mail goes to leave@l.example.org with the subject “stop it”.")},
        {way(nullptr, "mailto:leave@l.example.org?body=remove%20me%20and%20my%20friends", false),
         u8("The mail goes to leave@l.example.org with the subject “unsubscribe”. Its text: “remove me and my friends”")},
        {way(nullptr, "mailto:nobody", false), QString()},
    };
    for (const auto &d : destinations)
        EXPECT_EQ(UnsubscribeWords::destination(d.way).toStdString(), d.where.toStdString());
    // For this message's account the directory yields no address, so the sentence says "you"
    // instead of leaving a gap.
    const MailMessage elsewhere = makeMessage(u8("gone/INBOX"), 9, u8("gone"));
    EXPECT_EQ(UnsubscribeWords::explanation(&store->directory(), elsewhere, way("https://l.example.org/u", nullptr, true)),
              u8("The list is told to stop sending to you. Mail already sent stays."));

    QList<HTTPRequest> posts;
    qint64 status = 200;
    // The hook stands in for the network. It keeps each request and answers with whatever the
    // status variable holds at that moment, so the test steers the next reply by changing that
    // variable.
    store->hooks().unsubscribePoster = [&](HTTPRequest r) -> QCoro::Task<HTTPResponse> {
        posts.append(r);
        co_return HTTPResponse{QByteArray(), status};
    };
    // The last argument picks the form: false is the labelled button that later reads as
    // unsubscribed, true the variant used at the end, which then shows nothing.
    UnsubscribeButton button(&store->storeSignals(), &store->unsubscribes(), &store->directory(), message, way("https://l.example.org/u", nullptr, true), false);
    QList<QUrl> pages;
    QStringList failures;
    bool yes = false;
    QString asked;
    // The question, the browser and the failure message are all replaced, so the press runs
    // through without a window and each step leaves a trace to check.
    button.confirm = [&](const QString &, const QString &text, QWidget *) {
        asked = text;
        return yes;
    };
    button.openPage = [&](const QUrl &u) { pages.append(u); };
    button.fail = [&](const QString &text, QWidget *) { failures.append(text); };
    EXPECT_EQ(button.shows(), UnsubscribeButton::Shows::button);
    button.press(); // cancelled
    // The events run before the check so that a request started despite the no would have the
    // chance to show up.
    QApplication::processEvents();
    EXPECT_TRUE(posts.isEmpty());
    // The question is the explanation and the destination joined by an empty line, the same texts
    // as checked above.
    EXPECT_EQ(asked, u8("The list is told to stop sending to a@example.com. Mail already sent stays.\n\n"
                        "The request goes to https://l.example.org/u"));

    // Refused by the list: its page opens instead.
    yes = true;
    status = 403;
    button.press();
    ASSERT_TRUE(waitUntil([&] { return !pages.isEmpty(); }));
    EXPECT_EQ(pages.first(), QUrl(u8("https://l.example.org/u")));
    // A refusal doesn't count as done. The button stays, which is what allows the second press
    // below.
    EXPECT_EQ(button.shows(), UnsubscribeButton::Shows::button);

    status = 200;
    button.press();
    ASSERT_TRUE(waitUntil([&] { return button.shows() == UnsubscribeButton::Shows::unsubscribed; }));
    // One post for the refused press and one for the accepted one. The cancelled press added none.
    EXPECT_EQ(posts.size(), 2);
    EXPECT_TRUE(failures.isEmpty());
    // Every message of the sender, the address compared in lower case.
    const QString later = add(u8("INBOX"), 2, [](MailMessageFields &f) { f.from.edit().email = u8("letter@news.example.org"); });
    UnsubscribeButton icon(&store->storeSignals(), &store->unsubscribes(), &store->directory(), *store->message(later), way("https://l.example.org/u", nullptr, true), true);
    EXPECT_EQ(icon.shows(), UnsubscribeButton::Shows::nothing);
}

TEST(UnsubscribePostTest, OnlyHttpsToPublicHostsIsSent)
{
    // Anything that does get through would knock here.
    QTcpServer trap;
    // Port 0 is the default here, so the system picks a free one and the URLs below are built
    // around it.
    ASSERT_TRUE(trap.listen(QHostAddress::LocalHost));
    const QString port = QString::number(trap.serverPort());
    struct Case {
        QString url;
        QList<QHostAddress> resolved;
    };
    // One reason for refusal each: plain http, loopback as IPv4 and as IPv6, a name leading to a
    // private address, a name with a public and a private address, a name with no address, and a
    // user with password in the link. The fifth shows that one private address among several is
    // enough.
    const Case cases[] = {
        {u8("http://127.0.0.1:") + port + u8("/u"), {}},
        {u8("https://127.0.0.1:") + port + u8("/u"), {}},
        {u8("https://[::1]:") + port + u8("/u"), {}},
        {u8("https://list.example.org:") + port + u8("/u"), {QHostAddress(u8("10.1.2.3"))}},
        {u8("https://list.example.org:") + port + u8("/u"), {QHostAddress(u8("93.184.216.34")), QHostAddress(u8("192.168.1.9"))}},
        {u8("https://list.example.org:") + port + u8("/u"), {}},
        {u8("https://ann:pw@list.example.org/u"), {QHostAddress(u8("93.184.216.34"))}},
    };
    for (const Case &c : cases) {
        HTTPRequest r;
        r.request = QNetworkRequest(QUrl(c.url));
        r.method = "POST";
        UnsubscribePost::Route route;
        // The resolver is replaced by the case's own list, so the outcome doesn't depend on real
        // name lookup.
        route.resolve = [&](const QString &) { return c.resolved; };
        // A refusal has to surface as a transport error. A response of any status would mean that
        // the request had been let out.
        EXPECT_THROW(runTask(UnsubscribePost::post(r, route)), HTTPTransportError) << c.url.toStdString();
    }
    // A connection reaches the listening server through the event loop, so looking without this
    // step could miss one.
    QApplication::processEvents();
    EXPECT_FALSE(trap.hasPendingConnections());
}

// Move To is the folders' own menu (recent folders first, Search Folders… for
// the palette), and the close layout's Actions menu is every message action.
TEST_F(DetailTest, TheToolbarsMoveToListsTheFoldersAndTheCloseLayoutOffersEveryAction)
{
    const QString id = add(u8("INBOX"), 1, [](MailMessageFields &f) { f.isUnread = true; });
    // Each call adds all its ids, so the later comparison with a single id shows that the palette
    // was opened once and for this message alone.
    QStringList palettes;
    DetailHooks hooks;
    hooks.compose = [](DetailHooks::Compose, const QString &) {};
    hooks.openMovePalette = [&](const QStringList &ids) { palettes << ids; };
    MessageToolbar bar(store.get(), {id}, id, hooks);
    // At 1400 there is room for every button. The events have to run after showing, as the layout
    // is read from the real size.
    bar.resize(1400, MessageToolbar::kHeight + 1);
    bar.show();
    QApplication::processEvents();
    ASSERT_EQ(bar.shownLayout(), MessageToolbar::Layout::wide);
    auto *moveTo = qobject_cast<ToolMenu *>(bar.button(u8("moveTo")));
    ASSERT_TRUE(moveTo);
    QStringList folders;
    QAction *search = nullptr;
    for (QAction *a : moveTo->menu()->actions()) {
        folders << a->text();
        if (a->text() == u8("Search Folders…"))
            search = a;
    }
    // The list of titles is added to the failure text, which tells a renamed entry from an empty
    // menu.
    EXPECT_TRUE(folders.contains(u8("Archive"))) << folders.join(u8(", ")).toStdString();
    ASSERT_TRUE(search);
    search->trigger();
    EXPECT_EQ(palettes, QStringList{id});
    QAction *archive = nullptr;
    for (QAction *a : moveTo->menu()->actions())
        if (a->text() == u8("Archive"))
            archive = a;
    ASSERT_TRUE(archive);
    archive->trigger();
    // The move is not finished when the trigger returns, so the stored folder is polled. The
    // message keeps its id while its folder changes.
    EXPECT_TRUE(waitUntil([&] { return (*store->message(id))->folderID == u8("a/Archive"); }));

    // Filling the close hook is what selects the close layout: the width is the same 1400 that
    // gave the wide one above.
    hooks.close = [] {};
    const QString other = add(u8("INBOX"), 2);
    MessageToolbar closing(store.get(), {other}, other, hooks);
    closing.resize(1400, MessageToolbar::kHeight + 1);
    closing.show();
    QApplication::processEvents();
    ASSERT_EQ(closing.shownLayout(), MessageToolbar::Layout::close);
    const QStringList all = closing.actionsMenuTitles();
    // Only presence is checked, so further entries and their order are free. The message was not
    // made unread, hence Mark as Unread.
    for (const char *title : {"Reply", "Forward", "Mark as Unread", "Star", "Labels", "Snooze", "Archive", "Move To", "Delete"})
        EXPECT_TRUE(all.contains(u8(title))) << title << " in " << all.join(u8(", ")).toStdString();
}

TEST_F(DetailTest, TheToolbarFitsItsLayoutToTheWidth)
{
    // Unread, so that the entry at the end of the narrow menu reads Mark as Read.
    const QString id = add(u8("INBOX"), 1, [](MailMessageFields &f) { f.isUnread = true; });
    // Some actions depend on their hook: reminders is filled in and gets its button. The desktop
    // hook stays empty, so the narrow menu below ends with the mark entry.
    DetailHooks hooks;
    hooks.compose = [](DetailHooks::Compose, const QString &) {};
    hooks.openMovePalette = [](const QStringList &) {};
    hooks.fillLabels = [](QMenu *, const QStringList &) {};
    hooks.addToReminders = [](const QString &) {};
    MessageToolbar bar(store.get(), {id}, id, hooks);
    bar.resize(1400, MessageToolbar::kHeight + 1);
    bar.show();
    QApplication::processEvents();
    EXPECT_EQ(bar.shownLayout(), MessageToolbar::Layout::wide);
    EXPECT_TRUE(bar.button(u8("archive")));
    EXPECT_TRUE(bar.button(u8("reminders")));
    using L = MessageToolbar::Layout;
    // The steps below shrink the bar to one pixel less than a layout needs. That leads to the next
    // layout only if each needs strictly less than the one before it.
    ASSERT_GT(bar.neededWidth(L::wide), bar.neededWidth(L::middle));
    ASSERT_GT(bar.neededWidth(L::middle), bar.neededWidth(L::narrow));
    bar.resize(bar.neededWidth(L::wide) - 1, bar.height());
    QApplication::processEvents();
    EXPECT_EQ(bar.shownLayout(), MessageToolbar::Layout::middle);
    // An action that loses its button must turn up in the Actions menu, or it would be out of
    // reach at this width. The first four titles check that, order included.
    EXPECT_FALSE(bar.button(u8("archive")));
    EXPECT_TRUE(bar.button(u8("actions")));
    EXPECT_TRUE(bar.button(u8("mark")));
    EXPECT_EQ(bar.actionsMenuTitles().mid(0, 4),
              (QStringList{u8("Archive"), u8("Move to Spam"), u8("Delete"), u8("Move To")}));
    bar.resize(bar.neededWidth(L::middle) - 1, bar.height());
    QApplication::processEvents();
    EXPECT_EQ(bar.shownLayout(), MessageToolbar::Layout::narrow);
    EXPECT_FALSE(bar.button(u8("mark")));
    const QStringList narrow = bar.actionsMenuTitles();
    ASSERT_GE(narrow.size(), 2);
    // The mark button folds in at the end of the menu, behind a "-" entry. The size check before
    // it keeps the index from going below zero.
    EXPECT_EQ(narrow.mid(narrow.size() - 2), (QStringList{u8("-"), u8("Mark as Read")}));

    // Actions moved under the message leave the toolbar, but not a draft's.
    prefs->setMessageActionsAtBottom(true);
    // Reply All and Archive are chosen for the bottom, Reply is not. So Reply is the one that must
    // stay in a toolbar built after this.
    prefs->setMessageBottomActions({MessageBottomAction::replyAll, MessageBottomAction::archive});
    MessageToolbar bottom(store.get(), {id}, id, hooks);
    bottom.resize(1400, MessageToolbar::kHeight + 1);
    bottom.show();
    QApplication::processEvents();
    EXPECT_TRUE(bottom.button(u8("reply")));
    EXPECT_FALSE(bottom.button(u8("replyAll")));
    EXPECT_FALSE(bottom.button(u8("archive")));

    const QString draft = add(u8("Drafts"), 2);
    int resumed = 0;
    // The hook is filled in before the toolbar is made from it. For a draft, going on writing
    // takes the place of replying.
    hooks.continueDraft = [&] { ++resumed; };
    MessageToolbar drafts(store.get(), {draft}, draft, hooks);
    drafts.resize(1400, MessageToolbar::kHeight + 1);
    drafts.show();
    QApplication::processEvents();
    EXPECT_FALSE(drafts.button(u8("reply")));
    auto *resume = drafts.findChild<PillButton *>(u8("continueEditing"));
    ASSERT_TRUE(resume);
    resume->click();
    EXPECT_EQ(resumed, 1);
    // Archive is still chosen for the bottom here, yet the draft's toolbar keeps it.
    EXPECT_TRUE(drafts.button(u8("archive")));
}

// Add to Desktop pins the reply target, else the newest message shown; in
// the narrow layout it moves into the Actions menu after Mark as.
TEST_F(DetailTest, TheToolbarsAddToDesktopPinsTheReplyTargetElseTheNewest)
{
    // Days ago by number: the first is the newer.
    const QString newer = add(u8("INBOX"), 1);
    // The pair is handed to the toolbar older first, so the newest has to be found by date. Taking
    // the first of the list would pin the wrong one.
    const QString older = add(u8("INBOX"), 2);
    QStringList pinned;
    DetailHooks hooks;
    hooks.addToDesktop = [&](const QString &id) { pinned << id; };
    using L = MessageToolbar::Layout;
    // Two rounds: with the older message as target that one is pinned although a newer one is
    // shown; with no target the newer one is.
    for (const auto &[target, expected] : {std::pair{std::optional<QString>(older), older}, std::pair{std::optional<QString>(), newer}}) {
        pinned.clear();
        MessageToolbar bar(store.get(), {older, newer}, target, hooks);
        bar.resize(1400, MessageToolbar::kHeight + 1);
        bar.show();
        QApplication::processEvents();
        ASSERT_EQ(bar.shownLayout(), L::wide);
        ASSERT_TRUE(bar.button(u8("desktop")));
        bar.button(u8("desktop"))->click();
        // Comparing the whole list also shows that one click pins once. It is cleared at the start
        // of each round.
        EXPECT_EQ(pinned, QStringList{expected});
        // Exactly the needed width is enough for the narrow layout; only below it would the bar be
        // too small.
        bar.resize(bar.neededWidth(L::narrow), bar.height());
        QApplication::processEvents();
        ASSERT_EQ(bar.shownLayout(), L::narrow);
        EXPECT_FALSE(bar.button(u8("desktop")));
        EXPECT_EQ(bar.actionsMenuTitles().last(), u8("Add to Desktop"));
    }
    // Nothing the store holds: nothing to pin.
    MessageToolbar gone(store.get(), {u8("a/INBOX|99")}, std::nullopt, hooks);
    gone.resize(1400, MessageToolbar::kHeight + 1);
    gone.show();
    QApplication::processEvents();
    EXPECT_FALSE(gone.button(u8("desktop")));
}

TEST_F(DetailTest, TheAssistantTakesTheEmptyPaneAndSummarisesFromTheToolbar)
{
    QList<QStringList> summarised;
    auto makers = std::make_shared<ViewMakers>();
    makers->reading = reading->services();
    // The maker records which messages it was asked to summarise and returns a plain label in
    // place of the real button. It is enough to see whether and for what it was called.
    makers->summaryButton = [&](const QStringList &ids) -> QWidget * {
        summarised.append(ids);
        return new QLabel(u8("summary"));
    };
    makers->assistant = []() -> QWidget * {
        auto *panel = new QLabel(u8("assistant"));
        // The object name is how the pane's page is recognised as the assistant further down.
        panel->setObjectName(u8("assistantPanel"));
        return panel;
    };
    const QString id = add(u8("INBOX"), 1);
    const QString draft = add(u8("Drafts"), 2);
    DetailHooks hooks;
    hooks.compose = [](DetailHooks::Compose, const QString &) {};
    using L = MessageToolbar::Layout;
    // Width 0 is a mark, not a size: the width a narrow layout needs can be asked only of a
    // finished toolbar, so it is worked out in the loop.
    struct Case {
        const char *name;
        QString message;
        bool usesAI;
        int width; // 0: narrow
        bool summary;
    };
    const Case cases[] = {
        {"wide", id, true, 1400, true},
        {"narrow", id, true, 0, true},
        {"a draft", draft, true, 1400, false},
        {"AI off", id, false, 1400, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The preference is set before the toolbar is built, so each case starts from its own
        // value whatever the case before left.
        prefs->setUsesAI(c.usesAI);
        MessageToolbar bar(store.get(), {c.message}, c.message, hooks, makers);
        bar.resize(c.width ? c.width : bar.neededWidth(L::narrow) + 10, MessageToolbar::kHeight + 1);
        bar.show();
        QApplication::processEvents();
        if (!c.width) {
            EXPECT_EQ(bar.shownLayout(), L::narrow);
        }
        // Two things take the button away, a draft and AI switched off. A narrow toolbar doesn't:
        // the button stays outside the menu there.
        EXPECT_EQ(bar.summaryButton() != nullptr, c.summary);
        if (c.summary) {
            EXPECT_EQ(summarised.last(), QStringList{c.message});
        }
    }

    // Nothing selected: the assistant while AI is in use, else the empty page.
    prefs->setUsesAI(true);
    MessageDetail pane(store.get(), {}, makers);
    // An empty selection is what puts the assistant in the pane. Choosing a message replaces it,
    // as the end of the test shows.
    select({});
    QApplication::processEvents();
    ASSERT_TRUE(pane.page());
    EXPECT_EQ(pane.page()->objectName(), u8("assistantPanel"));
    prefs->setUsesAI(false);
    // The pane is open while the preference changes and has to swap its page by itself. The second
    // pass handles what the first one put in the queue.
    QApplication::processEvents();
    QApplication::processEvents();
    ASSERT_TRUE(pane.page());
    // Comparing the class name, with its namespace, needs no declaration of the class here.
    EXPECT_STREQ(pane.page()->metaObject()->className(), "qb::NoMessageView");
    select({id});
    QApplication::processEvents();
    EXPECT_TRUE(qobject_cast<SingleMessageView *>(pane.page()));
}

TEST(DraftRow, ContinuesAtOnceAndDiscardsOnlyAfterAYes)
{
    int resumed = 0, discarded = 0;
    const Date date = Date::fromDateTime(QDateTime(QDate(2026, 3, 4), QTime(9, 30)));
    // With no text to show, the row falls back to the date, and the year is looked for instead of
    // the whole line because its form depends on the locale. The counters are shared by both rows,
    // but only the second is clicked.
    DraftReplyRow empty(QString(), date, [&] { ++resumed; }, [&] { ++discarded; });
    EXPECT_TRUE(empty.shownLine().contains(u8("2026"))) << empty.shownLine().toStdString();
    DraftReplyRow row(u8("Thanks, see you then"), date, [&] { ++resumed; }, [&] { ++discarded; });
    EXPECT_EQ(row.shownLine(), u8("Thanks, see you then"));
    bool yes = false;
    int asked = 0;
    // The comma expression counts the question first and then returns the answer. The count proves
    // that a refused discard was really asked about and not just ignored.
    row.confirmDiscard = [&](QWidget *) { return ++asked, yes; };
    row.discardButton()->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(discarded, 0);
    yes = true;
    row.discardButton()->click();
    EXPECT_EQ(discarded, 1);
    row.resumeButton()->click();
    EXPECT_EQ(resumed, 1);
    // Still two, both from the discard button: resuming loses nothing and therefore asks nothing.
    EXPECT_EQ(asked, 2);
}

TEST_F(DetailTest, AConversationShowsInTheViewMadeForItElseItsMessageAlone)
{
    store->listState().selectMailbox(Mailbox::folder(u8("a/INBOX")));
    // The two messages form a conversation through their headers: the second one's inReplyTo is
    // the first one's messageID.
    const QString first = add(u8("INBOX"), 1, [](MailMessageFields &f) {
        f.subject = u8("Plans");
        f.messageID = u8("<p-1@example.org>");
    });
    const QString second = add(u8("INBOX"), 2, [](MailMessageFields &f) {
        f.subject = u8("Re: Plans");
        f.messageID = u8("<p-2@example.org>");
        f.inReplyTo = u8("<p-1@example.org>");
    });
    store->listState().setGroupsConversations(true);
    {
        // These makers offer no view for conversations. A conversation is selected all the same,
        // and the pane falls back to the message that was picked. The scope ends this pane before
        // the next one is built with other makers.
        MessageDetail pane(store.get(), {}, viewMakers());
        select({second});
        QApplication::processEvents();
        ASSERT_TRUE(store->listState().selectedConversation());
        auto *card = qobject_cast<SingleMessageView *>(pane.page());
        ASSERT_TRUE(card);
        EXPECT_EQ(card->messageID(), second);
    }
    int made = 0;
    auto makers = std::make_shared<ViewMakers>();
    makers->reading = reading->services();
    makers->conversationView = [&](const Conversation &c) -> QWidget * {
        ++made;
        // The label stands for the real view. What counts is how often it is made, and the object
        // name tells it from a message shown alone.
        auto *w = new QLabel(QString::number(c.messages.size()));
        w->setObjectName(u8("conversation"));
        return w;
    };
    // Emptied before the second pane exists, so that the one view counted below comes from the
    // selection after it.
    select({});
    QApplication::processEvents();
    MessageDetail pane(store.get(), {}, makers);
    select({first});
    QApplication::processEvents();
    EXPECT_EQ(made, 1);
    ASSERT_TRUE(pane.page());
    EXPECT_EQ(pane.page()->objectName(), u8("conversation"));
    // The view follows its messages itself: reading one makes no new view.
    QPointer<QWidget> view = pane.page();
    store->changeMessages({}, [&](StoredMessages &table) {
        // Flipping the flag guarantees a real change whatever its value was.
        table.update(*table.slotOf(first), [](MailMessageFields &f) { f.isUnread = !f.isUnread; });
    });
    QApplication::processEvents();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(pane.page(), view.data());

    // A message shown alone whose reply arrives becomes its conversation.
    const QString lone = add(u8("INBOX"), 3, [](MailMessageFields &f) {
        f.subject = u8("Lunch");
        f.messageID = u8("<l-1@example.org>");
    });
    select({lone});
    QApplication::processEvents();
    EXPECT_TRUE(qobject_cast<SingleMessageView *>(pane.page()));
    add(u8("INBOX"), 4, [](MailMessageFields &f) {
        f.subject = u8("Re: Lunch");
        f.messageID = u8("<l-2@example.org>");
        f.inReplyTo = u8("<l-1@example.org>");
    });
    // The selection isn't touched here: the pane has to notice the reply by itself. Two passes
    // give work queued in the first a chance to run.
    QApplication::processEvents();
    QApplication::processEvents();
    // One view for each of the two conversations. Showing the lone message added none.
    EXPECT_EQ(made, 2);
    ASSERT_TRUE(pane.page());
    EXPECT_EQ(pane.page()->objectName(), u8("conversation"));
}

} // namespace

#include "mail/settings/MailPreferences.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QTemporaryDir>

namespace {

TEST(BottomActionsSetting, ReadsNamesAndTheOlderNumbers)
{
    QTemporaryDir dir;
    // The settings live in a temporary file, so the user's own are not touched. The directory is
    // declared first and so outlives the object that uses it.
    UserDefaults defaults(dir.filePath(u8("defaults.json")));
    // Stored values on the left, the actions read on the right. Names and numbers are both
    // understood: 3 and 4 are archive and delete. One unusable entry spoils the whole list: {3,
    // 99} gives the defaults and not archive alone.
    const QPair<QVariantList, QList<MessageBottomAction>> cases[] = {
        {{u8("star"), u8("snooze")}, {MessageBottomAction::star, MessageBottomAction::snooze}},
        {{3, 4}, {MessageBottomAction::archive, MessageBottomAction::delete_}},
        {{0, 9}, {MessageBottomAction::reply, MessageBottomAction::labels}},
        {{3, 99}, MailPreferences::defaultBottomActions()},
        {{10, 3}, MailPreferences::defaultBottomActions()}, // quick reply is never one of them
    };
    for (const auto &[stored, read] : cases) {
        defaults.set(u8("messageBottomActions"), stored);
        // A new object for each case, so what it reports is read from the value just stored and
        // not kept from the case before.
        MailPreferences prefs(defaults);
        EXPECT_EQ(prefs.messageBottomActions(), read);
    }
    // Written back by name.
    MailPreferences prefs(defaults);
    prefs.setMessageBottomActions({MessageBottomAction::forward, MessageBottomAction::moveTo});
    // Read from the storage directly, past the preferences, since reading through them would
    // accept numbers as well.
    EXPECT_EQ(defaults.stringArray(u8("messageBottomActions")), (QStringList{u8("forward"), u8("moveTo")}));
}

} // namespace

namespace {

TEST_F(DetailTest, MovingThroughTheListAnimatesInItsDirection)
{
    // Without grouping each message is a row of its own, so a step between ids is a step of one
    // row.
    store->listState().setGroupsConversations(false);
    store->listState().selectMailbox(Mailbox::folder(u8("a/INBOX")));
    QStringList ids;
    for (quint32 uid = 1; uid <= 3; ++uid)
        ids.append(add(u8("INBOX"), uid));
    // The visible list runs newest first: uid 1 at the top.
    MessageDetail pane(store.get(), {}, viewMakers());
    pane.resize(700, 500);
    pane.show();
    // Selects, lets the pane react, and returns a copy of the motion, which later moves don't
    // change.
    const auto open = [&](const QStringList &selection) {
        select(selection);
        QApplication::processEvents();
        return pane.motion();
    };
    EXPECT_FALSE(open({ids[0]}).animates); // the first after nothing
    EXPECT_FALSE(pane.leavingPage());
    EXPECT_FALSE(pane.arrival());
    auto m = open({ids[1]});
    EXPECT_TRUE(m.animates);
    // Positive is down the list, from row 0 to row 1; going back up gives -1. The sign carries
    // over to the arrival, which starts at 16 or at -16.
    EXPECT_EQ(m.direction, 1.0);
    EXPECT_TRUE(pane.leavingPage());
    // Pushed: the new page comes 16 points from below and settles in place.
    ASSERT_TRUE(pane.arrival());
    EXPECT_EQ(pane.arrival()->startValue().toDouble(), 16.0);
    // The move back starts without waiting for the last one to finish, so a move has to cope with
    // another still under way.
    m = open({ids[0]});
    EXPECT_EQ(m.direction, -1.0);
    ASSERT_TRUE(pane.arrival());
    EXPECT_EQ(pane.arrival()->startValue().toDouble(), -16.0);
    // Settled where the layout puts it.
    QPointer<QWidget> settling = pane.page();
    ASSERT_TRUE(waitUntil([&] { return !pane.arrival(); }));
    // In Qt bottom() is the last pixel row inside the widget, so the page starts one below it.
    // Without a toolbar it starts at 0.
    const int place = pane.toolbar() ? pane.toolbar()->geometry().bottom() + 1 : 0;
    ASSERT_TRUE(settling);
    EXPECT_EQ(settling->y(), place);
    // After several, the next message arrives without a move.
    EXPECT_FALSE(open({ids[0], ids[2]}).animates);
    EXPECT_FALSE(open({ids[2]}).animates);
    // The page on its way out must be gone first, or the checks on the next transition could see a
    // leftover of this one.
    ASSERT_TRUE(waitUntil([&] { return !pane.leavingPage(); }));

    // Slid: a whole page from the direction of the move.
    prefs->setMessageTransition(MessageTransition::slide);
    EXPECT_TRUE(open({ids[1]}).animates);
    ASSERT_TRUE(pane.arrival());
    // From row 2 to row 1 is upward, so the page starts a full height above its place.
    EXPECT_EQ(pane.arrival()->startValue().toDouble(), -double(pane.page()->height()));
    ASSERT_TRUE(waitUntil([&] { return !pane.arrival() && !pane.leavingPage(); }));

    prefs->setMessageTransition(MessageTransition::none);
    // The motion still reports a move, since it tells of the step in the list. The transition
    // setting decides what is drawn, and here no page leaves and none arrives.
    EXPECT_TRUE(open({ids[0]}).animates);
    EXPECT_FALSE(pane.leavingPage());
    EXPECT_FALSE(pane.arrival());
}

// The list beside the pane answers where its rows stand; a row it doesn't
// hold is counted over the store's list.
TEST_F(DetailTest, TheListInItsWindowSaysWhereARowStands)
{
    store->listState().setGroupsConversations(false);
    store->listState().selectMailbox(Mailbox::folder(u8("a/INBOX")));
    QStringList ids;
    for (quint32 uid = 1; uid <= 3; ++uid)
        ids.append(add(u8("INBOX"), uid));
    // Rows shown the other way up from the store's list; the last unknown.
    struct Rows : QObject, RowPlaces {
        using QObject::QObject;
        QHash<QString, int> places;
        int placeOf(const QString &id) const override { return places.value(id, -1); }
    };
    QWidget window;
    window.resize(700, 500);
    auto *rows = new Rows(&window);
    rows->places = {{ids[0], 5}, {ids[1], 4}};
    // Offered before the pane is built in the same window. The list and the pane share only the
    // window and know nothing of each other.
    RowPlaces::offer(rows, rows);
    auto *pane = new MessageDetail(store.get(), {}, viewMakers(), &window);
    pane->resize(700, 500);
    window.show();
    const auto open = [&](const QString &id) {
        select({id});
        QApplication::processEvents();
        return pane->motion();
    };
    EXPECT_FALSE(open(ids[0]).animates);
    // By the store's order this step would be 0 to 1, hence downward. The opposite sign shows that
    // the list was asked.
    EXPECT_EQ(open(ids[1]).direction, -1.0);   // the list's 5 to 4
    // The list answers -1 for this row, so the store's place is taken and compared with the 4 kept
    // from the step before. An unknown row must not count as standing above all others.
    EXPECT_EQ(open(ids[2]).direction, -1.0);   // 4 to the store's 2
    // The list goes while the pane lives on. From here every place comes from the store, and the
    // pane must not call the deleted object.
    delete rows;
    EXPECT_EQ(open(ids[0]).direction, -1.0);   // the store's 2 to 0
    EXPECT_EQ(open(ids[1]).direction, 1.0);
}

} // namespace

namespace {

TEST_F(DetailTest, DeletingWhatCannotBeRestoredIsAskedFirst)
{
    // Counts over the slots of the table. A slot may be dead, so isLive is asked first and the
    // message is read only if it says yes. Each match adds one, as true counts as 1.
    const auto countIn = [&](const QString &folder) {
        int n = 0;
        for (auto slot = 0; slot < store->storedMessages().endSlot(); ++slot)
            n += store->storedMessages().isLive(slot) && store->storedMessages().at(slot)->folderID == folder;
        return n;
    };
    // Spam goes to Trash, where it can still be restored: nothing to ask.
    const QString spam = add(u8("Spam"), 1);
    runTask(store->moves().deleteMessages({spam}));
    EXPECT_EQ(countIn(u8("a/Spam")), 0);
    EXPECT_EQ(countIn(u8("a/Trash")), 1);
    // Nothing is waiting for an answer, which also gives the second half a clear start.
    EXPECT_FALSE(store->moves().permanentDeletion());

    // An account without Trash: the store asks before anything goes.
    QList<MailFolder> folders = store->directory().folders();
    // The list is a copy, so removing the folder takes effect only once it is handed back below.
    // The first account keeps its Trash.
    folders.removeIf([](const MailFolder &f) { return f.id() == u8("b/Trash"); });
    store->directoryChanges().setFolders(folders);
    put({makeMessage(u8("b/INBOX"), 7, u8("b"))});
    ASSERT_EQ(countIn(u8("b/INBOX")), 1);
    QString id;
    // Adding this message gave back no id, so it is looked up by folder. The check before makes
    // sure that there is exactly one to find.
    for (auto slot = 0; slot < store->storedMessages().endSlot(); ++slot)
        if (store->storedMessages().isLive(slot) && store->storedMessages().at(slot)->folderID == u8("b/INBOX"))
            id = store->storedMessages().at(slot).id();
    runTask(store->moves().deleteMessages({id}));
    // The task ends without deleting: it leaves the ids as an open question instead, and the
    // message is still in its folder.
    ASSERT_TRUE(store->moves().permanentDeletion());
    EXPECT_EQ(store->moves().permanentDeletion()->ids, QStringList{id});
    EXPECT_EQ(countIn(u8("b/INBOX")), 1);
}

} // namespace
