#include "ui/reading/PrintMessages.h"

#include "core/PreferencesStore.h"
#include "mail/store/MailStore.h"
#include "mail/text/PrintLayout.h"
#include "mail/text/TextAsync.h"
#include "platform/base/Logging.h"
#include "ui/reading/MessagePageInterceptor.h"
#include "ui/reading/MessageWebView.h"
#include "ui/reading/MessageWebViewPool.h"
#include "ui/window/FrameTasks.h"

#include <QApplication>
#include <QEventLoop>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QWebEngineView>

namespace qb {

namespace {

QList<MessagePrinter *> &live()
{
    static QList<MessagePrinter *> printers;
    return printers;
}

std::function<void(MessagePrinter &, QPrinter &)> &previewer()
{
    static std::function<void(MessagePrinter &, QPrinter &)> p;
    return p;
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
    layout.setUnits(QPageLayout::Point);
    layout.setMargins(QMarginsF(36, 36, 36, 36));
    return layout;
}

} // namespace

QCoro::Task<void> printMessagesOf(MailStore *store, QStringList ids, bool thisMessageOnly, QWidget *parent)
{
    QPointer<MailStore> kept(store);
    QPointer<QWidget> window(parent);
    if (!kept || ids.isEmpty())
        co_return;
    co_await kept->bodies().loadBodies(ids, true);
    if (!kept)
        co_return;
    const QList<MailMessage> messages = kept->storedOf(ids);
    PreferencesStore *prefs = kept->preferences();
    MessagePrinter::Output output;
    output.parent = window;
    MessagePrinter::print(messages, prefs && prefs->loadsRemoteImages(), !prefs || prefs->blocksTrackers(),
                          thisMessageOnly, output);
}

const QList<MessagePrinter *> &MessagePrinter::livePrinters() { return live(); }

void MessagePrinter::setPreviewer(std::function<void(MessagePrinter &, QPrinter &)> p) { previewer() = std::move(p); }

std::optional<MailMessage> MessagePrinter::leadMessage(const QList<MailMessage> &messages)
{
    std::optional<MailMessage> lead;
    for (const MailMessage &m : messages)
        if (!lead || m->date < (*lead)->date)
            lead = m;
    return lead;
}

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
    QPointer<MessagePrinter> kept(printer);
    const bool single = thisMessageOnly || messages.size() == 1;
    QList<PrintLayout::Message> pages;
    for (const MailMessage &m : messages)
        pages.append(printed(m));
    detach([](QPointer<MessagePrinter> kept, bool single, PrintLayout::Message lead, QList<PrintLayout::Message> all,
              bool blocksTrackers, bool trims) -> QCoro::Task<void> {
        // Named, and no co_await inside ?: — g++ 12 destroys such temporaries twice.
        QString page;
        if (single) {
            auto making = TextAsync::printedMessagePage(std::move(lead), blocksTrackers, trims);
            page = co_await making;
        } else {
            auto making = TextAsync::printedConversationPage(std::move(all), blocksTrackers);
            page = co_await making;
        }
        if (kept)
            kept->load(page);
    }(kept, single, printed(*lead), pages, blocksTrackers, thisMessageOnly));
    return printer;
}

MessagePrinter::MessagePrinter(QString title, bool loadsRemoteImages, Output output, std::function<void(bool)> done)
    : m_title(std::move(title)), m_loadsRemote(loadsRemoteImages), m_output(std::move(output)), m_done(std::move(done))
{
    // An off-the-record profile with scripts off; the view is laid out at
    // the page width and never shown.
    m_view = new QWebEngineView;
    m_view->setAttribute(Qt::WA_DontShowOnScreen);
    m_view->resize(680, 900);
    m_page = new MessageWebPage(MessageWebViewPool::profile(), m_view);
    m_view->setPage(m_page);
    if (MessagePageInterceptor *guard = MessagePageInterceptor::of(m_page))
        guard->setAllowsRemoteContent(loadsRemoteImages);
    // A link in the printout goes nowhere: the page stays as it was loaded.
    connect(m_page, &MessageWebPage::linkClicked, this, [this](const QUrl &url) { m_cancelled.append(url); });
    connect(m_page, &MessageWebPage::ownLoadFinished, this, &MessagePrinter::loaded);
    m_view->show();
}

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
    }
}

void MessagePrinter::loaded(bool ok)
{
    if (m_finished)
        return;
    if (!ok) {
        finish(false);
        return;
    }
    if (m_output.pdfPath) {
        connect(m_page, &QWebEnginePage::pdfPrintingFinished, this,
                [this](const QString &, bool success) { finish(success); });
        m_page->printToPdf(*m_output.pdfPath, paperLayout(QPageLayout()));
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(m_title);
    printer.setPageLayout(paperLayout(printer.pageLayout()));
    if (previewer()) {
        previewer()(*this, printer);
        finish(true);
        return;
    }
    // The preview belongs to the window printed from, else the active one.
    QWidget *parent = m_output.parent ? m_output.parent.data() : QApplication::activeWindow();
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(m_title);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *p) { printTo(*p); });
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
    m_view->print(&printer);
    if (!done)
        wait.exec();
    disconnect(link);
}

void MessagePrinter::finish(bool printed)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_done)
        m_done(printed);
    forget();
}

void MessagePrinter::forget()
{
    live().removeAll(this);
    deleteLater();
}

} // namespace qb
