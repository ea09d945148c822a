#pragma once

#include "mail/text/PrintLayout.h"
#include "ui/web/MessagePageInterceptor.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

class QPrinter;
class QTimer;
class QWebEngineView;
class QWidget;

namespace qb {

class MailMessage;
class BodyLoader;
class Notices;
class PreferencesStore;
class StoreSignals;
class StoredMessages;
class MessageWebPage;

// The parts of the mail store printing reads: the bodies it loads, the
// stored messages, the settings and where a failure is told. The store's
// signals go with it last: while they are there, so are the rest.
struct PrintMail {
    BodyLoader *bodies = nullptr;
    const StoredMessages *stored = nullptr;
    PreferencesStore *preferences = nullptr;
    Notices *notices = nullptr;
    StoreSignals *storeSignals = nullptr;
};

// The application's print action: has the store load the messages' bodies,
// looks the messages up and prints them with the user's remote-image and
// tracker settings.
QCoro::Task<void> printMessagesOf(PrintMail mail, QStringList ids, bool thisMessageOnly, QWidget *parent);

// Prints one message or a whole conversation: the print page is laid out in
// a web view that is never shown, with scripts off, nothing stored, remote
// loads blocked unless the user lets remote images load, and no navigation
// away from the page. Then the print preview (with the printer's own
// dialog) opens, or the page goes to a PDF file. A job keeps its printer
// in a process-wide list until it ends. GUI thread.
class MessagePrinter : public QObject {
    Q_OBJECT
public:
    // How long a job waits: for its page to be laid out (then once more for
    // the messages' plain text in its place), and for the printing itself.
    struct Limits {
        int pageMs = 30000;
        int plainPageMs = 30000;
        int printingMs = 60000;
    };

    struct Output {
        // A PDF file instead of the preview and the printer.
        std::optional<QString> pdfPath;
        // The window the preview belongs to (may go away meanwhile).
        QPointer<QWidget> parent;
        // Hears why a job could not print (before `done` hears false).
        std::function<void(const QString &why)> failed;
        Limits limits;
        // Sees every request of the print page its guard decided.
        MessagePageInterceptor::Observer requests;
    };

    // Starts a job; none for an empty list. `done` hears whether the page
    // was printed (or the PDF written).
    static MessagePrinter *print(const QList<MailMessage> &messages, bool loadsRemoteImages, bool blocksTrackers,
                                 bool thisMessageOnly, Output output, std::function<void(bool)> done = {});

    static const QList<MessagePrinter *> &livePrinters();
    // The message printing leads with: the earliest, the first among equals.
    static std::optional<MailMessage> leadMessage(const QList<MailMessage> &messages);
    // The print page with its security policy; remote pictures allowed or not.
    static QString pageSecurity(const QString &page, bool loadsRemoteImages);

    const QString &title() const { return m_title; }
    QWebEngineView *view() const { return m_view; }
    // The page's navigations that were cancelled (tests).
    const QList<QUrl> &cancelled() const { return m_cancelled; }
    // The HTML handed to the page (tests).
    const QString &pageText() const { return m_pageText; }

    // Fills the printer with the laid-out page (the preview's painting).
    void printTo(QPrinter &printer);

    ~MessagePrinter() override;

    // Whether the page now printed is the messages' plain text.
    bool printsPlainText() const { return m_plain; }

private:
    struct Job {
        bool single = true;
        PrintLayout::Message lead;
        QList<PrintLayout::Message> all;
        bool blocksTrackers = true;
        bool trims = false;
    };

    MessagePrinter(QString title, bool loadsRemoteImages, Output output, std::function<void(bool)> done);
    void makeView();
    void makePage();
    void load(const QString &page);
    void loaded(bool ok);
    void timedOut();
    void fail(const QString &why);
    void finish(bool printed);
    void forget();

    QString m_title;
    bool m_loadsRemote = false;
    Output m_output;
    std::function<void(bool)> m_done;
    QWebEngineView *m_view = nullptr;
    MessageWebPage *m_page = nullptr;
    QList<QUrl> m_cancelled;
    QString m_pageText;
    bool m_finished = false;
    Job m_job;
    bool m_plain = false;
    bool m_printing = false;
    QTimer *m_limit = nullptr;

};

} // namespace qb
