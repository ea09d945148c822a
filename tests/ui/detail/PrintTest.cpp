// Printing a message or a conversation: the page goes through a web view
// that is never shown, into a PDF whose text is read back; remote pictures
// stay out unless the user lets them load; a link in the page goes nowhere.

#include "DetailFixture.h"

#include "mail/text/PrintLayout.h"
#include "ui/reading/PrintMessages.h"
#include "ui/web/MessagePageInterceptor.h"

#include <QApplication>
#include <QFile>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace qb;
using namespace qb::test;

namespace {

// A file that fails to load gives an empty string, so the checks on its words fail in the test.
// Pages are joined by a line break, which keeps the last word of one apart from the first of the
// next.
QString pdfText(const QString &path)
{
    QPdfDocument pdf;
    if (pdf.load(path) != QPdfDocument::Error::None)
        return {};
    QString all;
    for (int page = 0; page < pdf.pageCount(); ++page)
        all += pdf.getAllText(page).text() + QLatin1Char('\n');
    // Every run of white space becomes one space, so a phrase the layout wrapped still matches:
    // "Thursday at ten", a line break and "works for me." read as one sentence.
    return all.simplified();
}

class PrintTest : public DetailTest {
protected:
    // Prints to a PDF and returns whether it was written.
    bool printToPdf(const QList<MailMessage> &messages, bool remote, bool onlyThis, const QString &path,
                    MessagePrinter **printer = nullptr, MessagePageInterceptor::Observer requests = {})
    {
        std::optional<bool> result;
        MessagePrinter::Output out;
        out.pdfPath = path;
        out.requests = std::move(requests);
        MessagePrinter *made = MessagePrinter::print(messages, remote, true, onlyThis, out, [&](bool ok) { result = ok; });
        if (printer)
            *printer = made;
        // No job, no answer within 60 s and an answer of false all come out as false; the order of
        // the conditions keeps an empty result from being read.
        return made && waitUntil([&] { return result.has_value(); }, 60s) && *result;
    }
    // Removed with the fixture, which is made anew for each test, so no test finds a file another
    // one wrote.
    QTemporaryDir dir;
};

TEST_F(PrintTest, AMessagePrintsToAPdfWhoseTextReadsBack)
{
    const QString id = add(u8("INBOX"), 1, [](MailMessageFields &f) {
        f.subject = u8("Bridge drawings, revision C");
        f.from = MailAddress{u8("Maya Lindqvist"), u8("maya@northwind.example")};
        f.html = u8("<p>Thursday at ten works for me.</p><p><a href=\"https://example.org/x\">the drawings</a></p>"
                    "<img src=\"https://cdn.example.net/logo.png\" width=40 height=10>");
        f.isBodyLoaded = true;
    });
    QStringList blocked;
    // Takes down refused addresses whose scheme starts with http, so https too. The list may stay
    // empty: a picture held back earlier never gets as far as a request.
    const auto observe = [&](const QUrl &url, bool isBlocked) {
        if (isBlocked && url.scheme().startsWith(u8("http")))
            blocked.append(url.toString());
    };
    const QString path = dir.filePath(u8("one.pdf"));
    MessagePrinter *printer = nullptr;
    ASSERT_TRUE(printToPdf({*store->message(id)}, false, false, path, &printer, observe));
    const QString text = pdfText(path);
    EXPECT_TRUE(text.contains(u8("Bridge drawings, revision C"))) << text.toStdString();
    EXPECT_TRUE(text.contains(u8("Thursday at ten works for me."))) << text.toStdString();
    EXPECT_TRUE(text.contains(u8("Maya Lindqvist"))) << text.toStdString();
    // The remote picture was never fetched (held back before any request,
    // or refused by the interceptor).
    for (const QString &url : blocked)
        EXPECT_TRUE(url.startsWith(u8("https://cdn.example.net"))) << url.toStdString();
    // The answer can come while the job is still listed, so its end is waited for, not checked
    // once.
    ASSERT_TRUE(waitUntil([] { return MessagePrinter::livePrinters().isEmpty(); }));
}

TEST_F(PrintTest, APageNotLaidOutInTimePrintsItsPlainTextElseSaysWhy)
{
    const QString id = add(u8("INBOX"), 1, [](MailMessageFields &f) {
        f.subject = u8("Endless newsletter");
        f.html = u8("<div><p>Thursday at <b>ten</b> in the hall.</p></div>");
        // With the body null, the words found in the PDF have to come from the HTML, its tags
        // removed.
        f.body = QString();
        f.isBodyLoaded = true;
    });
    // No page is laid out within no time at all: the limit always runs out first.
    const QString path = dir.filePath(u8("plain.pdf"));
    std::optional<bool> printed;
    bool plain = false;
    QString page;
    MessagePrinter::Output first;
    first.pdfPath = path;
    // The first limit is for the page as HTML, the second for the plain text that takes its place.
    // Zero in the first alone gives the plain text; zero in both, as in the second half of this
    // test, ends the job with a reason.
    first.limits = {0, 30000, 60000};
    // Declared ahead of the call because the callback reads it. It stays null until print returns,
    // so this relies on the answer coming later than that.
    MessagePrinter *printer = nullptr;
    // Heard while the job still stands.
    printer = MessagePrinter::print({*store->message(id)}, false, true, false, first, [&](bool ok) {
        printed = ok;
        plain = printer->printsPlainText();
        page = printer->pageText();
    });
    ASSERT_TRUE(printer);
    ASSERT_TRUE(waitUntil([&] { return printed.has_value(); }, 60s));
    EXPECT_TRUE(*printed);
    EXPECT_TRUE(plain);
    EXPECT_FALSE(page.contains(u8("<b>ten</b>"))) << page.toStdString();
    const QString text = pdfText(path);
    EXPECT_TRUE(text.contains(u8("Thursday at ten in the hall."))) << text.toStdString();
    EXPECT_TRUE(text.contains(u8("Endless newsletter"))) << text.toStdString();

    // When the plain text takes too long as well, the job ends and says why.
    std::optional<bool> result;
    // Read right after the result is set, so the reason has to arrive no later than the false.
    QString why;
    MessagePrinter::Output out;
    out.pdfPath = dir.filePath(u8("never.pdf"));
    out.limits = {0, 0, 60000};
    out.failed = [&](const QString &text) { why = text; };
    MessagePrinter *again = MessagePrinter::print({*store->message(id)}, false, true, false, out, [&](bool ok) { result = ok; });
    ASSERT_TRUE(again);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 60s));
    EXPECT_FALSE(*result);
    EXPECT_TRUE(why.contains(u8("Endless newsletter")) && why.contains(u8("took too long"))) << why.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(u8("never.pdf"))));
    ASSERT_TRUE(waitUntil([] { return MessagePrinter::livePrinters().isEmpty(); }));
}

TEST_F(PrintTest, AConversationPrintsAsOneDocumentTitledByItsFirstMessage)
{
    QList<MailMessage> messages;
    const char *bodies[] = {"First words about the roof.", "Second, on the gutters.", "Third: the invoice is paid."};
    for (quint32 uid = 1; uid <= 3; ++uid) {
        const QString id = add(u8("INBOX"), uid, [&](MailMessageFields &f) {
            // uid 2 gets no subject, for the untitled job at the end, while uid 3, which leads,
            // keeps the one the title is checked against.
            f.subject = uid == 2 ? QString() : u8("Roof repair");
            f.body = u8(bodies[uid - 1]);
            f.isBodyLoaded = true;
        });
        messages.append(*store->message(id));
    }
    // The earliest leads: the fixture dates later uids further back.
    const auto lead = MessagePrinter::leadMessage(messages);
    // The list runs uid 1, 2, 3, so the earliest is messages[2]: the lead goes by date, not by its
    // place in the list.
    ASSERT_TRUE(lead);
    EXPECT_EQ(lead->id(), messages[2].id());

    const QString path = dir.filePath(u8("three.pdf"));
    MessagePrinter *printer = nullptr;
    std::optional<bool> result;
    MessagePrinter::Output out;
    out.pdfPath = path;
    printer = MessagePrinter::print(messages, false, true, false, out, [&](bool ok) { result = ok; });
    ASSERT_TRUE(printer);
    EXPECT_EQ(printer->title(), u8("Roof repair"));
    EXPECT_EQ(MessagePrinter::livePrinters().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 60s));
    ASSERT_TRUE(*result);
    const QString text = pdfText(path);
    for (const char *body : bodies)
        EXPECT_TRUE(text.contains(u8(body))) << body << " in " << text.toStdString();

    // An empty subject leads to "(No Subject)"; an empty list prints nothing.
    MailMessage untitled = messages[1];
    // This job's answer is ignored, so the empty list of live printers is the sign that it ended;
    // it gets 60 s there, as the other print jobs do.
    MessagePrinter *second = MessagePrinter::print({untitled}, false, true, true, out, [](bool) {});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->title(), u8("(No Subject)"));
    EXPECT_FALSE(MessagePrinter::print({}, false, true, true, out));
    ASSERT_TRUE(waitUntil([] { return MessagePrinter::livePrinters().isEmpty(); }, 60s));
}

TEST(PrintPage, RemotePicturesAreAllowedOnlyWhenTheUserLetsThemLoad)
{
    const QString page = u8("<html><head>") + PrintLayout::kSecurityMeta + u8("</head><body></body></html>");
    // Without the user's leave the page comes back letter for letter. With it, the picture sources
    // have to include https: and http:, and scripts stay barred.
    EXPECT_EQ(MessagePrinter::pageSecurity(page, false), page);
    const QString open = MessagePrinter::pageSecurity(page, true);
    EXPECT_TRUE(open.contains(u8("img-src data: cid: https: http:")));
    EXPECT_TRUE(open.contains(u8("script-src 'none'")));
}

} // namespace
