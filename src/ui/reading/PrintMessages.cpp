/*
 * Carries a print job from message ids to paper or a PDF. printMessagesOf loads the bodies, then
 * MessagePrinter::print creates a printer that owns itself and moves on by signals: makePage
 * builds the HTML in a task, load hands it to a web view kept off the screen, and loaded writes
 * the PDF or opens the preview, which paints through printTo. The timer m_limit bounds the layout
 * and the PDF printing; m_plain and m_printing tell timedOut whether a plain-text second try is
 * left. A job that ends goes through finish, which reports once and schedules the deletion.
 */
#include "ui/reading/PrintMessages.h"

#include "platform/base/StartTask.h"
#include "settings/PreferencesStore.h"
#include "mail/store/BodyLoader.h"
#include "mail/store/StoreHelpers.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/Notices.h"
#include "mail/text/PrintLayout.h"
#include "mail/text/TextAsync.h"
#include "platform/base/Logging.h"
#include "ui/web/MessagePageInterceptor.h"
#include "ui/web/MessageWebView.h"
#include "ui/web/MessageWebViewPool.h"

#include <QApplication>
#include <QEventLoop>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTimer>
#include <QWebEngineView>

namespace qb {

namespace {

QList<MessagePrinter *> &live()
{
    static QList<MessagePrinter *> printers;
    return printers;
}

QStringList headerForms(const QList<MailAddress> &addresses)
{
    QStringList out;
    for (const MailAddress &a : addresses)
        out.append(a.name.trimmed().isEmpty() ? a.email : QStringLiteral("%1 <%2>").arg(a.name.trimmed(), a.email));
    return out;
}

PrintLayout::Message printed(const MailMessage &m)
{
    PrintLayout::Message p;
    p.subject = m->subject;
    p.from = headerForms({m->from}).value(0);
    p.to = headerForms(m->to);
    p.cc = headerForms(m->cc);
    p.date = m->date.toDateTime();
    p.body = m->body;
    p.html = m->html;
    p.isBodyLoaded = m->isBodyLoaded;
    return p;
}

QPageLayout paperLayout(const QPageLayout &given)
{
    QPageLayout layout = given;
    if (!layout.isValid())
        layout = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
    // The units come first, since margins are read in the layout's current units: 36 points are
    // half an inch, but in a millimetre layout 36 would mean 36 mm.
    layout.setUnits(QPageLayout::Point);
    layout.setMargins(QMarginsF(36, 36, 36, 36));
    return layout;
}

} // namespace

QCoro::Task<void> printMessagesOf(PrintMail mail, QStringList ids, bool thisMessageOnly, QWidget *parent)
{
    // The coroutine may resume after its caller has returned, so the store's signals and the
    // window are held by pointers that turn null when either goes away.
    QPointer<StoreSignals> kept(mail.storeSignals);
    QPointer<QWidget> window(parent);
    if (!kept || ids.isEmpty())
        co_return;
    co_await mail.bodies->loadBodies(ids, true);
    if (!kept)
        co_return;
    const QList<MailMessage> messages = storedMessagesOf(*mail.stored, ids);
    PreferencesStore *prefs = mail.preferences;
    MessagePrinter::Output output;
    output.parent = window;
    output.failed = [kept, notices = mail.notices](const QString &why) {
        if (kept)
            notices->setError(why, qb::store::ErrorKind::notice);
    };
    // Without preferences the stricter choice holds for both: no remote images, and trackers
    // blocked.
    MessagePrinter::print(messages, prefs && prefs->loadsRemoteImages(), !prefs || prefs->blocksTrackers(),
                          thisMessageOnly, output);
}

const QList<MessagePrinter *> &MessagePrinter::livePrinters() { return live(); }



std::optional<MailMessage> MessagePrinter::leadMessage(const QList<MailMessage> &messages)
{
    std::optional<MailMessage> lead;
    for (const MailMessage &m : messages)
        if (!lead || m->date < (*lead)->date)
            lead = m;
    return lead;
}

// Swaps the whole policy tag for one whose image sources include web addresses. Both replacements
// match exact text: if the wording of kSecurityMeta changes and this one doesn't, the page keeps
// its strict policy.
QString MessagePrinter::pageSecurity(const QString &page, bool loadsRemoteImages)
{
    if (!loadsRemoteImages)
        return page;
    // The user lets remote pictures load: web pictures, and still nothing else.
    QString meta = PrintLayout::kSecurityMeta;
    meta.replace(QStringLiteral("img-src data: cid:"), QStringLiteral("img-src data: cid: https: http:"));
    QString out = page;
    out.replace(PrintLayout::kSecurityMeta, meta);
    return out;
}

MessagePrinter *MessagePrinter::print(const QList<MailMessage> &messages, bool loadsRemoteImages, bool blocksTrackers,
                                      bool thisMessageOnly, Output output, std::function<void(bool)> done)
{
    const auto lead = leadMessage(messages);
    if (!lead)
        return nullptr;
    const QString title = (*lead)->subject.trimmed().isEmpty() ? tr("(No Subject)") : (*lead)->subject;
    auto *printer = new MessagePrinter(title, loadsRemoteImages, std::move(output), std::move(done));
    live().append(printer);
    QList<PrintLayout::Message> pages;
    for (const MailMessage &m : messages)
        pages.append(printed(m));
    // With thisMessageOnly the lead alone is printed, even out of several messages, and trims is
    // set; a list of one without that flag is a single page too, but with trims off.
    printer->m_job = Job{thisMessageOnly || messages.size() == 1, printed(*lead), pages, blocksTrackers, thisMessageOnly};
    printer->makePage();
    return printer;
}

void MessagePrinter::makePage()
{
    QPointer<MessagePrinter> kept(this);
    // The lambda takes its state as parameters because a coroutine keeps those in its frame, while
    // captures would die with the temporary lambda. The job is a copy, so the moves below leave
    // m_job whole for a plain-text run.
    startTask([](QPointer<MessagePrinter> kept, Job job, bool plain) -> QCoro::Task<void> {
        if (plain) {
            // The messages' text in place of their HTML.
            QList<PrintLayout::Message *> messages{&job.lead};
            for (PrintLayout::Message &one : job.all)
                messages.append(&one);
            for (PrintLayout::Message *m : messages) {
                if (!m->html)
                    continue;
                // Text is derived from the HTML only when the message has no text body of its own;
                // the HTML is dropped either way.
                if (m->body.trimmed().isEmpty()) {
                    auto making = TextAsync::plainTextFromHTML(*m->html);
                    m->body = co_await making;
                }
                m->html.reset();
            }
        }
        // Named, and no co_await inside ?: — g++ 12 destroys such temporaries twice.
        QString page;
        if (job.single) {
            auto making = TextAsync::printedMessagePage(std::move(job.lead), job.blocksTrackers, job.trims);
            page = co_await making;
        } else {
            auto making = TextAsync::printedConversationPage(std::move(job.all), job.blocksTrackers);
            page = co_await making;
        }
        if (kept)
            kept->load(page);
    }(kept, m_job, m_plain));
}

MessagePrinter::MessagePrinter(QString title, bool loadsRemoteImages, Output output, std::function<void(bool)> done)
    : m_title(std::move(title)), m_loadsRemote(loadsRemoteImages), m_output(std::move(output)), m_done(std::move(done))
{
    m_limit = new QTimer(this);
    m_limit->setSingleShot(true);
    connect(m_limit, &QTimer::timeout, this, &MessagePrinter::timedOut);
    makeView();
}

void MessagePrinter::makeView()
{
    // An off-the-record profile with scripts off; the view is laid out at
    // the page width and never shown.
    // The profile first: it starts the engine the way every web view is drawn.
    QWebEngineProfile *profile = MessageWebViewPool::profile();
    m_view = new QWebEngineView;
    m_view->setAttribute(Qt::WA_DontShowOnScreen);
    m_view->resize(680, 900);
    m_page = new MessageWebPage(profile, m_view);
    m_view->setPage(m_page);
    if (MessagePageInterceptor *guard = MessagePageInterceptor::of(m_page)) {
        guard->setAllowsRemoteContent(m_loadsRemote);
        guard->setObserver(m_output.requests);
    }
    // A link in the printout goes nowhere: the page stays as it was loaded.
    connect(m_page, &MessageWebPage::linkClicked, this, [this](const QUrl &url) { m_cancelled.append(url); });
    connect(m_page, &MessageWebPage::ownLoadFinished, this, &MessagePrinter::loaded);
    m_view->show();
}

// The view has no parent, so it is deleted here. The list is cleaned again for a printer deleted
// before its job ended.
MessagePrinter::~MessagePrinter()
{
    live().removeAll(this);
    delete m_view;
}

void MessagePrinter::load(const QString &page)
{
    m_pageText = pageSecurity(page, m_loadsRemote);
    // Without its guard a page gets no received HTML: nothing prints.
    if (!MessagePageInterceptor::of(m_page) || !m_page->loadOwn(m_pageText)) {
        qCWarning(lcMail) << "print: the page could not be loaded safely; nothing is printed";
        finish(false);
        return;
    }
    // The clock starts when the page is handed over; the time spent building the HTML doesn't
    // count.
    m_limit->start(m_plain ? m_output.limits.plainPageMs : m_output.limits.pageMs);
}

// Grants one second try. With the default limits a PDF job can wait 30 s for the page as sent, 30
// s for the plain text and 60 s for the printing, 120 s in all, before it fails.
void MessagePrinter::timedOut()
{
    if (m_finished)
        return;
    if (!m_plain && !m_printing) {
        // The page as sent takes too long: the messages' plain text, in a
        // view of its own (the old one may still be at work).
        qCWarning(lcMail) << "print: the page was not laid out in time; its plain text is printed instead";
        m_plain = true;
        // A late signal from the abandoned page would otherwise reach loaded and be taken for the
        // new page's.
        disconnect(m_page, nullptr, this, nullptr);
        m_view->deleteLater();
        m_view = nullptr;
        m_page = nullptr;
        makeView();
        makePage();
        return;
    }
    fail(m_printing ? tr("“%1” couldn't be printed: it took too long to print.").arg(m_title)
                    : tr("“%1” couldn't be printed: it took too long to lay out.").arg(m_title));
}

void MessagePrinter::fail(const QString &why)
{
    if (m_finished)
        return;
    qCWarning(lcMail) << "print: a job ended without printing";
    if (m_output.failed)
        m_output.failed(why);
    finish(false);
}

// Setting m_printing here turns a later timeout into a failure instead of a second try.
void MessagePrinter::loaded(bool ok)
{
    if (m_finished)
        return;
    m_limit->stop();
    if (!ok) {
        fail(tr("“%1” couldn't be printed.").arg(m_title));
        return;
    }
    // The printing has its time limit too.
    m_printing = true;
    if (m_output.pdfPath) {
        // printToPdf returns before the file is written, so this signal ends the job. If the
        // timeout came first, finish and fail both return at m_finished.
        connect(m_page, &QWebEnginePage::pdfPrintingFinished, this, [this](const QString &, bool success) {
            m_limit->stop();
            if (success)
                finish(true);
            else
                fail(tr("“%1” couldn't be printed.").arg(m_title));
        });
        m_limit->start(m_output.limits.printingMs);
        m_page->printToPdf(*m_output.pdfPath, paperLayout(QPageLayout()));
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_title);
    printer.setPageLayout(paperLayout(printer.pageLayout()));
    // The preview belongs to the window printed from, else the active one.
    QWidget *parent = m_output.parent ? m_output.parent.data() : QApplication::activeWindow();
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(m_title);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *p) { printTo(*p); });
    // m_limit is stopped while the dialog is open, so the user isn't hurried; printTo has a limit
    // of its own.
    const bool printedIt = preview.exec() == QDialog::Accepted;
    finish(printedIt);
}

void MessagePrinter::printTo(QPrinter &printer)
{
    // The preview paints at once: wait here for the view's printing.
    QEventLoop wait;
    bool done = false;
    const auto link = connect(m_view, &QWebEngineView::printFinished, &wait, [&](bool) {
        done = true;
        wait.quit();
    });
    // Not for ever: a page that never prints leaves the preview empty.
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
    m_view->print(&printer);
    // Quitting a loop that isn't running has no effect: had the signal come during print, entering
    // the loop now would wait out the whole limit.
    if (!done) {
        limit.start(m_output.limits.printingMs);
        wait.exec();
    }
    disconnect(link);
    if (!done)
        qCWarning(lcMail) << "print: the printing did not end in time";
}

// The first call wins. m_finished is set before m_done runs, so a callback that leads back here
// changes nothing.
void MessagePrinter::finish(bool printed)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_done)
        m_done(printed);
    forget();
}

// The job leaves the list at once, but its deletion waits for the event loop, because finish can
// be running inside a signal of the page or the timer.
void MessagePrinter::forget()
{
    live().removeAll(this);
    deleteLater();
}

} // namespace qb
