// Times what the smart inbox and the smart folders keep over a large store:
// a full correspondence build and a full smart-folder count (what happens
// once, off the GUI thread for the counts), and the upkeep per changed
// message (what happens on the GUI thread at each change).
#include "FakeSmartStore.h"
#include "mail/smart/Correspondence.h"
#include "mail/smart/CorrespondenceKeeper.h"
#include "mail/smart/SmartFolderCounts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextStream>
#include <algorithm>
#include <random>

using namespace qb;

namespace {

using F = SmartRule::Field;
using R = MailFolder::Role;

QTextStream out(stdout);

// Runs parallel to the accounts A1 to A3 of makeCorpus: makeMessage reads own[a] with the
// account's index, so a fourth account needs a fourth address here.
const QStringList own{QStringLiteral("me@one.example"), QStringLiteral("me@two.example"),
                      QStringLiteral("me@three.example")};

struct Corpus {
    QList<MailMessage> messages;
    QList<MailFolder> folders;
    QList<MailAccount> accounts;
};

QString person(std::mt19937 &rng)
{
    return QStringLiteral("person%1@host%2.example").arg(rng() % 5000).arg(rng() % 200);
}

// The order and number of the draws from rng decide every later message as well, so one more draw
// here changes the rest of the corpus. Reads c.accounts, which must not be empty.
MailMessage makeMessage(int i, std::mt19937 &rng, const Corpus &c, Date now)
{
    static const QStringList topics{"Budget", "Lunch on Friday", "Quarterly report", "Invoice", "Holiday plans",
                                    "Release notes", "Team meeting", "Your order", "Newsletter", "Question"};
    const MailAccount &account = c.accounts[i % c.accounts.size()];
    const int a = int(i % c.accounts.size());
    const bool sent = rng() % 10 == 0;
    MailMessageFields f(QStringLiteral("m%1").arg(i), account.id);
    // One message in ten is sent; of the others a quarter is archived. That makes about 10% sent,
    // 22.5% archive and 67.5% inbox, and nothing in trash.
    const QString role = sent ? QStringLiteral("sent") : (rng() % 4 == 0 ? QStringLiteral("archive") : QStringLiteral("inbox"));
    // Has to give the ids makeCorpus builds for its folders, such as "A1-inbox", or the message
    // belongs to no known folder.
    f.folderID = QStringLiteral("%1-%2").arg(account.id, role);
    f.uid = quint32(i + 1);
    // Ten topics by 3000 numbers make 30,000 subjects, so at 100,000 messages a subject is shared
    // by about three, and topics have something to match.
    const QString topic = topics[rng() % topics.size()] + QStringLiteral(" %1").arg(rng() % 3000);
    f.subject = (sent && rng() % 2 ? QStringLiteral("Re: ") : QString()) + topic;
    // Spread over the 400 days before now. The draw is unsigned, so it becomes a double before the
    // minus sign; negated as it is, it would wrap to a huge positive number.
    f.date = now.addingSeconds(-double(rng() % (400 * 86400)));
    f.isUnread = !sent && rng() % 3 == 0;
    f.isFlagged = rng() % 20 == 0;
    f.hasAttachments = rng() % 8 == 0;
    f.messageID = QStringLiteral("<%1@bench.example>").arg(i);
    static const QStringList openings{"could we talk about the numbers this week?", "see you at the office.",
                                      "the draft is attached.", "thanks for the quick answer."};
    // Repeats the topic without "Re: ", and one of the openings holds both words the "Numbers"
    // smart folder looks for.
    f.snippet = QStringLiteral("Hello, about %1: %2").arg(topic, openings[rng() % openings.size()]);
    if (sent) {
        f.from = MailAddress(QStringLiteral("Me"), own[a]);
        // n is drawn once, in the loop's first part, and gives one to three recipients.
        for (unsigned k = 0, n = 1 + rng() % 3; k < n; ++k)
            f.to.append(MailAddress(QString(), person(rng)));
        if (rng() % 3 == 0)
            f.cc.append(MailAddress(QString(), person(rng)));
        // Half of the sent messages answer a message numbered 0 to i, so one made before or this
        // one itself. The + 1 also keeps the modulus from being zero for message 0.
        if (rng() % 2)
            f.inReplyTo = QStringLiteral("<%1@bench.example>").arg(rng() % (i + 1));
    } else {
        f.from = MailAddress(QStringLiteral("Someone"), person(rng));
        f.to.append(MailAddress(QString(), own[a]));
    }
    return MailMessage(std::move(f));
}

Corpus makeCorpus(int count, Date now)
{
    Corpus c;
    for (const char *id : {"A1", "A2", "A3"}) {
        MailAccount a;
        a.id = QString::fromLatin1(id);
        a.name = a.id;
        c.accounts.append(a);
        // The element type is deduced from the first entry alone, so that one has to spell out
        // std::pair. Three accounts by four roles give 12 folders.
        for (const auto &[name, role] : {std::pair{"inbox", R::inbox}, {"sent", R::sent}, {"archive", R::archive},
                                         {"trash", R::trash}})
            c.folders.append(MailFolder(a.id + QLatin1Char('-') + QLatin1String(name), a.id, QLatin1String(name), role,
                                        QLatin1String(name)));
    }
    // A fixed seed gives the same draws at each run, so figures of two runs compare; only the
    // dates move, with now.
    std::mt19937 rng(1);
    c.messages.reserve(count);
    for (int i = 0; i < count; ++i)
        c.messages.append(makeMessage(i, rng, c, now));
    return c;
}

// Each call makes new ids, and counts are looked up by id, so a caller has to keep one list and
// use it throughout.
QList<SmartFolder> smartFolders()
{
    const auto rule = [](F field, const QString &value, bool negated = false) {
        return SmartRule{SmartFolder::newID(), field, negated, value};
    };
    return {
        SmartFolder{SmartFolder::newID(), "From host7", true, {rule(F::from, "host7.example")}},
        SmartFolder{SmartFolder::newID(), "Budget", true, {rule(F::subject, "budget")}},
        SmartFolder{SmartFolder::newID(), "Unread invoices", true, {rule(F::subject, "invoice"), rule(F::unread, {})}},
        SmartFolder{SmartFolder::newID(), "Recent", true, {rule(F::received, "30")}},
        SmartFolder{SmartFolder::newID(), "A2 attachments", true, {rule(F::account, "A2"), rule(F::attachments, {})}},
        SmartFolder{SmartFolder::newID(), "Starred", true, {rule(F::starred, {})}},
        SmartFolder{SmartFolder::newID(), "Numbers", true, {rule(F::words, "numbers week")}},
        SmartFolder{SmartFolder::newID(), "To person1", true, {rule(F::to, "person1@")}},
        SmartFolder{SmartFolder::newID(), "Not newsletters", true, {rule(F::subject, "newsletter", true), rule(F::unread, {})}},
        SmartFolder{SmartFolder::newID(), "Lunch or report", false, {rule(F::subject, "lunch"), rule(F::subject, "report")}},
    };
}

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// Durations of single changes, in microseconds. The median and the 99th percentile show the usual
// and the slow change, which a mean would blur.
struct Spread {
    std::vector<double> micros;
    void add(const QElapsedTimer &t) { micros.push_back(double(t.nsecsElapsed()) / 1e3); }
    // Sorts the samples in place, so the order they were taken in is lost. Needs at least one
    // sample: for none, size() - 1 would wrap around.
    QString text()
    {
        std::sort(micros.begin(), micros.end());
        // Takes the sample at rank q without interpolating: of 2000 samples, 0.5 reads index 1000
        // and 0.99 index 1980. The min keeps a q of 1 on the last sample.
        const auto at = [&](double q) { return micros[std::min(micros.size() - 1, std::size_t(q * double(micros.size())))]; };
        return QStringLiteral("median %1 us, 99th %2 us, max %3 us")
            .arg(at(0.5), 0, 'f', 1).arg(at(0.99), 0, 'f', 1).arg(micros.back(), 0, 'f', 1);
    }
};

// A change as the store reports one: a message read, flagged, moved, or a new sent reply.
MailMessage changedMessage(const MailMessage &m, int k, std::mt19937 &rng, const Corpus &c, Date now)
{
    // The four kinds of change take turns by k. A new message ignores m and is numbered past the
    // corpus: with 100,000 messages, k = 3 makes m100003.
    if (k % 4 == 3)
        return makeMessage(int(c.messages.size()) + k, rng, c, now);
    // The corpus keeps its own message unchanged, so a message picked twice is changed from its
    // first state both times, not from the last one applied.
    MailMessage copy = m;
    copy.update([&](MailMessageFields &f) {
        if (k % 4 == 0)
            f.isUnread = !f.isUnread;
        else if (k % 4 == 1)
            f.isFlagged = !f.isFlagged;
        else
            f.folderID = f.accountID() + QStringLiteral("-archive");
    });
    return copy;
}

// Times `apply` with one changed message at a time, then with one batch.
template<typename Apply>
void timeChanges(const QString &name, int changes, unsigned seed, const Corpus &corpus, Date now, Apply apply)
{
    std::mt19937 rng(seed);
    // Picks with replacement, from a corpus that must hold at least one message.
    const auto pick = [&]() -> const MailMessage & { return corpus.messages[rng() % corpus.messages.size()]; };
    Spread spread;
    for (int k = 0; k < changes; ++k) {
        // Made before the clock starts, so that only apply and the one-element list it is given
        // are timed.
        const MailMessage m = changedMessage(pick(), k, rng, corpus, now);
        QElapsedTimer one;
        one.start();
        apply(QList<MailMessage>{m});
        spread.add(one);
    }
    out << name << ", one changed message (" << changes << " changes): " << spread.text() << "\n";
    QList<MailMessage> batch;
    // k starts at 0 again, so the batch holds 250 changes of each kind, and its new messages carry
    // ids that the single changes have already used when there were at least 1000 of those.
    for (int k = 0; k < 1000; ++k)
        batch.append(changedMessage(pick(), k, rng, corpus, now));
    QElapsedTimer t;
    t.start();
    apply(batch);
    out << name << ", a batch of 1000 changed messages: " << ms(t) << " ms\n";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int count = 100000;
    const QStringList args = app.arguments();
    if (const auto i = args.indexOf(QStringLiteral("--count")); i >= 0 && i + 1 < args.size())
        count = args[i + 1].toInt();
    const int changes = 2000;
    const Date now = Date::now();

    QElapsedTimer t;
    t.start();
    Corpus corpus = makeCorpus(count, now);
    out << "messages: " << corpus.messages.size() << " in " << corpus.folders.size() << " folders of "
        << corpus.accounts.size() << " accounts (made in " << qRound(ms(t)) << " ms)\n";
    const QSet<QString> ownSet(own.begin(), own.end());
    const QStringList recent{QStringLiteral("Pat <pat@elsewhere.example>"), QStringLiteral("kim@elsewhere.example")};

    // ---- correspondence ----
    t.start();
    const Correspondence built = Correspondence::build(corpus.messages, ownSet, recent);
    out << "\nCorrespondence.build over every message: " << ms(t) << " ms (" << built.written.size() << " written, "
        << built.answered.size() << " answered, " << built.sentByTopic.size() << " topics)\n";

    {
        CorrespondenceKeeper keeper;
        QEventLoop loop;
        // Connected before rebuild, so the signal can't be missed. It has to arrive while exec()
        // runs, as quit() on a loop not yet running does nothing.
        QObject::connect(&keeper, &CorrespondenceKeeper::changed, &loop, &QEventLoop::quit);
        t.start();
        keeper.rebuild(corpus.messages, ownSet, recent);
        // Read when the call returns; t runs on, so the total printed below includes this part.
        const double onGui = ms(t);
        loop.exec();
        out << "CorrespondenceKeeper.rebuild (at start, and for new own addresses): " << ms(t)
            << " ms off the GUI thread (" << onGui << " ms on it)\n";
    }
    CorrespondenceIndex index;
    t.start();
    index.reset(corpus.messages, ownSet, recent);
    out << "CorrespondenceIndex.reset, the same work on one thread: " << ms(t) << " ms\n";
    timeChanges(QStringLiteral("CorrespondenceIndex.apply"), changes, 2, corpus, now,
                [&](const QList<MailMessage> &m) { index.apply(m, {}); });
    {
        // Ids are drawn with replacement: of 1000 draws from 100,000 messages about five repeat an
        // id, so the removal also meets ids listed twice.
        std::mt19937 rng(2);
        QStringList removed;
        for (int k = 0; k < 1000; ++k)
            removed.append(corpus.messages[rng() % corpus.messages.size()].id());
        t.start();
        index.apply({}, removed);
        out << "CorrespondenceIndex.apply, 1000 removed messages: " << ms(t) << " ms\n";
    }

    // ---- smart-folder counts ----
    test::FakeSmartStore store;
    store.messages = corpus.messages;
    store.folderList = corpus.folders;
    store.accountList = corpus.accounts;
    const QList<SmartFolder> folders = smartFolders();

    // Declared after the store it counts from, so it is destroyed before it.
    SmartFolderCounts counts(store);
    QEventLoop loop;
    // The signal may also come with a count still running, so the loop ends only once isCounting()
    // is false. Later signals, from apply, find the loop stopped and change nothing.
    QObject::connect(&counts, &SmartFolderCounts::countsChanged, &loop, [&] {
        if (!counts.isCounting())
            loop.quit();
    });
    t.start();
    counts.setFolders(folders);
    const double onGui = ms(t);
    loop.exec();
    out << "\nSmartFolderCounts, first count of " << folders.size() << " smart folders: " << ms(t)
        << " ms off the GUI thread (" << onGui << " ms on it)\n";
    for (const SmartFolder &f : folders) {
        // A folder without a count prints -1, which tells it from one that matches no message.
        const auto c = counts.count(f.id);
        out << "  " << f.name << ": " << (c ? c->total : -1) << " (" << (c ? c->unread : -1) << " unread)\n";
    }

    {
        QList<std::pair<QString, SmartFolderMatcher>> matchers;
        SmartFolderCounts::Roles roles;
        for (const MailFolder &f : corpus.folders)
            roles.insert(f.id(), f.role);
        for (const SmartFolder &f : folders)
            matchers.append({f.id, SmartFolderMatcher(f)});
        // Matchers and roles are ready by now, so the time is that of the scan and of fetching the
        // rule context. The result is dropped.
        t.start();
        SmartFolderCounts::countAll(store.messages, roles, store.smartRuleContext(), matchers);
        out << "the same count on one thread, for comparison with a rescan at each change: " << ms(t) << " ms\n";
    }

    // The changes go to counts alone; the store's messages stay as they were for the first count.
    timeChanges(QStringLiteral("SmartFolderCounts.apply"), changes, 3, corpus, now,
                [&](const QList<MailMessage> &m) { counts.apply(m, {}); });
    out.flush();
    return 0;
}
