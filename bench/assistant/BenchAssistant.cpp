// Prints how long the assistant's mail tools take over a large store: the
// messages' headers come from a bench/make-corpus Maildir, spread over two
// accounts' folders. Each line gives the wall time of the tool call and the
// CPU time the GUI thread spent on it (the rest runs on workers). As in the
// application, the store sits on a mail database with its full-text index
// built, so searches go through the index.
//
//     bench_assistant [--count N] [--corpus DIR]

#include "app/mail/LibraryMail.h"
#include "BenchCorpusHeaders.h"

#include "ai/assistant/QuillAIToolbox.h"
#include "common/BenchCorpus.h"
#include "mail/settings/MailPreferences.h"
#include "mail/database/MailCache.h"
#include "mail/store/MailStore.h"
#include "mail/store/DirectoryChanges.h"
#include "mail/store/TellPacer.h"
#include "mail/store/StoredMessages.h"
#include "platform/keychain/InMemorySecretStore.h"
#include "platform/userdefaults/UserDefaults.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <ctime>

using namespace qb;

namespace {

// Reads the CPU clock of the calling thread, so work done on other threads is not in it. The value
// means something only as the difference of two readings taken on the same thread.
double threadCPUms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Lets synchronous code wait for a coroutine: a small runner coroutine awaits the task and puts
// its outcome into `out`, while this function keeps the event loop turning until that is filled. A
// task that is done at once leaves `out` set, and the loop is never entered.
QuillAIOutcome wait(QCoro::Task<QuillAIOutcome> task)
{
    std::optional<QuillAIOutcome> out;
    // The lambda and `out` are used by reference from inside the coroutine, so both have to
    // outlive it; they do, as the function returns only after `out` is set.
    auto runner = [&](QCoro::Task<QuillAIOutcome> t) -> QCoro::Task<void> { out = co_await t; };
    auto started = runner(std::move(task));
    // WaitForMoreEvents lets the thread sleep between events. Polling without it would burn
    // processor time here and spoil the GUI thread figure.
    while (!out)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return *out;
}

// Runs one tool call unmeasured, then five measured ones, and prints the lowest figures. The least
// wall time and the least CPU time are kept apart, so they may come from different runs.
void time(QuillAIToolbox &toolbox, const char *label, const QString &tool, const QJsonObject &arguments)
{
    // A first call warms caches the store keeps (list orders, indexes).
    wait(toolbox.run(tool, arguments));
    // Far above any real timing, so the first measured run replaces both.
    double best = 1e18, bestCPU = 1e18;
    QuillAIOutcome last;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        const double cpu = threadCPUms();
        last = wait(toolbox.run(tool, arguments));
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
        bestCPU = std::min(bestCPU, threadCPUms() - cpu);
    }
    // The last column comes from the fifth run: its note if it has one, else "error" for a failed
    // call, else nothing.
    std::printf("%-40s %9.1f ms wall %9.1f ms GUI thread   %s\n", label, best, bestCPU,
                last.note.value_or(last.isError ? QStringLiteral("error") : QString()).toUtf8().constData());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({"count", "messages", "n", "100000"});
    parser.addOption({"corpus", "a bench/make-corpus Maildir", "dir"});
    parser.process(app);
    const int count = parser.value("count").toInt();
    // Declared in main so that a corpus made inside it stays on disk until the program ends;
    // QTemporaryDir deletes its folder when destroyed.
    QTemporaryDir scratch;
    const QString corpus = bench::corpusOrMade(parser.value("corpus"), scratch, count, "assistant bench");

    QTemporaryDir settings;
    UserDefaults defaults(settings.filePath("defaults.json"));
    MailPreferences prefs(defaults);
    MailAccount a, b;
    a.id = "a";
    a.name = a.address = "ann@example.com";
    b.id = "b";
    b.name = b.address = "ann@work.example";
    // The order matters further down: the four folders of account a come first, then the four of
    // b, and the database is given them as mid(0, 4) and mid(4, 4).
    QList<MailFolder> folders;
    for (const QString &acc : {QStringLiteral("a"), QStringLiteral("b")})
        for (const auto &[path, role] : {std::pair{QStringLiteral("INBOX"), MailFolder::Role::inbox},
                                         std::pair{QStringLiteral("Archive"), MailFolder::Role::archive},
                                         std::pair{QStringLiteral("Sent"), MailFolder::Role::sent},
                                         std::pair{QStringLiteral("Trash"), MailFolder::Role::trash}})
            folders.append(MailFolder(acc + "/" + path, acc, path, role, path, QStringLiteral("/")));

    // Runs on until the store is filled, so the "stored in" figure also covers reading the
    // headers, writing the database and building its index.
    QElapsedTimer loading;
    loading.start();
    const QList<bench::CorpusHeaders> headers = bench::readCorpusHeaders(bench::corpusFiles(corpus, count));
    std::vector<MailMessage> messages;
    messages.reserve(std::size_t(headers.size()));
    QString threadID;
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const bench::CorpusHeaders &h = headers[i];
        // Every third message goes to b, and the folder tests run in order, the first hit winning.
        // Message 33 gives "b/Sent" (33 is divisible by 3 and 11, not by 7); message 77 gives
        // "a/Archive", as 7 is tried before 11.
        const QString account = i % 3 == 0 ? "b" : "a";
        const QString folder = account + (i % 7 == 0 ? "/Archive" : i % 11 == 0 ? "/Sent" : i % 29 == 0 ? "/Trash" : "/INBOX");
        // The id joins folder and uid, so message 33 is "b/Sent|34". Uids count from 1 over the
        // whole corpus and so never repeat within a folder.
        MailMessageFields f(folder + "|" + QString::number(i + 1), account);
        f.folderID = folder;
        f.uid = quint32(i + 1);
        f.subject = h.subject;
        f.from = h.from;
        f.to = h.to;
        f.date = h.date;
        f.messageID = h.messageID;
        f.inReplyTo = h.inReplyTo;
        f.snippet = h.snippet;
        messages.push_back(MailMessage(std::move(f)));
    }
    // read_thread reads a real thread: the reply whose chain of stored
    // parents is longest (a reply whose parent is not stored is a thread of one).
    {
        // Maps a Message-ID to its position in `messages`. When two messages share an ID, the
        // later one replaces the earlier.
        QHash<QString, qsizetype> byMessageID;
        for (qsizetype i = 0; i < qsizetype(messages.size()); ++i)
            if (messages[std::size_t(i)]->messageID)
                byMessageID.insert(*messages[std::size_t(i)]->messageID, i);
        qsizetype longest = 0;
        for (qsizetype i = 0; i < qsizetype(messages.size()); ++i) {
            // The message itself counts as one, so a reply to a reply to a stored first message
            // has depth 3. The limit of 200 also ends the walk when messages name each other as
            // parents in a circle.
            qsizetype depth = 1;
            std::optional<QString> parent = messages[std::size_t(i)]->inReplyTo;
            while (parent && depth < 200) {
                const auto found = byMessageID.constFind(*parent);
                if (found == byMessageID.constEnd())
                    break;
                ++depth;
                parent = messages[std::size_t(*found)]->inReplyTo;
            }
            // Strictly greater, so among equally long chains the first one met is kept.
            if (depth > longest) {
                longest = depth;
                threadID = messages[std::size_t(i)].id();
            }
        }
        std::printf("assistant bench: read_thread reads a chain of %lld stored messages\n", qlonglong(longest));
    }
    // The mail database with every listing, then its full-text index, built
    // as the application builds it when it opens a database without one.
    QTemporaryDir databaseDir;
    {
        MailCache writing(databaseDir.path(), false);
        writing.saveFolders("a", folders.mid(0, 4));
        writing.saveFolders("b", folders.mid(4, 4));
        QHash<QString, MailCache::Folder> listings;
        for (const MailMessage &m : messages)
            listings[m->folderID].messages.append(m);
        for (auto it = listings.begin(); it != listings.end(); ++it) {
            it->uidValidity = 1;
            it->total = it->messages.size();
            // Newest first; the stable sort leaves messages of the same date in corpus order.
            std::stable_sort(it->messages.begin(), it->messages.end(),
                             [](const MailMessage &x, const MailMessage &y) { return x->date > y->date; });
            // The listing's key is the folder id, and the part before the slash is its account:
            // "b/Sent" gives "b".
            writing.saveListing(*it, it.key(), it.key().section('/', 0, 0));
        }
        // The queue has to be empty before this block closes the database, since the next
        // MailCache opens the same directory and indexes what it finds there.
        writing.waitForQueue();
    }
    QElapsedTimer indexing;
    indexing.start();
    MailCache cache(databaseDir.path(), true);
    // The main thread only sleeps here, so the index is built on another one. Looking every 5 ms
    // makes the printed time up to about that much too long.
    while (!cache.searchIndexReady())
        QThread::msleep(5);
    std::printf("assistant bench: full-text index built in %.0f ms\n", double(indexing.nsecsElapsed()) / 1e6);

    MailStore store(std::make_shared<InMemorySecretStore>(), &prefs, nullptr, &cache);
    store.tells().setQuietWindow(0);
    store.directoryChanges().setAccounts({a, b});
    store.directoryChanges().setFolders(folders);
    store.changeMessages({}, [&](StoredMessages &table) {
        table.reserve(qsizetype(messages.size()));
        for (const MailMessage &m : messages)
            table.append(m);
    });
    std::printf("assistant bench: %lld messages stored in %.0f ms\n", qlonglong(store.storedMessages().size()),
                double(loading.nsecsElapsed()) / 1e6);

    QuillAIToolbox toolbox(LibraryMail(&store).assistant, &prefs);
    // A sender from a third of the way into the corpus, message 33333 of 100000; empty when no
    // headers were read.
    const QString someSender = headers.isEmpty() ? QString() : headers[headers.size() / 3].from.email;
    time(toolbox, "search_mail: a common word", "search_mail", {{"query", "meeting"}});
    time(toolbox, "search_mail: a rare word", "search_mail", {{"query", "Zürich"}});
    time(toolbox, "search_mail: from: a sender", "search_mail", {{"query", "from:" + someSender}});
    time(toolbox, "search_mail: nothing matches", "search_mail", {{"query", "xyzzyplugh"}});
    if (threadID.isEmpty() && !messages.empty())
        threadID = messages.front().id();
    time(toolbox, "read_thread", "read_thread", {{"id", threadID}});
    // The separator stands between messages, so two of them mean three messages. This extra call
    // is not timed.
    std::printf("assistant bench: read_thread answered with %lld messages\n",
                qlonglong(wait(toolbox.run("read_thread", {{"id", threadID}})).content.count("\n\n-----\n\n") + 1));
    time(toolbox, "read_message", "read_message", {{"id", threadID}});
    time(toolbox, "list_mail: inbox, last 24 hours", "list_mail", {{"mailbox", "inbox"}, {"since_hours", 24}});
    time(toolbox, "find_contact", "find_contact", {{"name", someSender.section('@', 0, 0)}});
    return 0;
}
