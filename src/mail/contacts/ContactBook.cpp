/*
 * Completes recipients from an index that is replaced whole and never changed in place.
 * noteChanged() waits for a quiet spell, startBuild() takes a snapshot and buildIndex() works on
 * it in a pool thread; the finished handler then installs the result. m_building keeps builds from
 * overlapping, and m_changedWhileBuilding remembers that another is due.
 */
#include "mail/contacts/ContactBook.h"

#include "core/PreferencesStore.h"
#include "mail/store/MailStore.h"
#include "mail/store/RecipientTallies.h"
#include "platform/base/Text.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <set>
#include <vector>

namespace qb {

struct ContactBook::Index {
    // Suggestion texts, best first: a contact's rank is its position here.
    QStringList texts;
    // Lower-case address, name and name words, each with its contact's rank,
    // sorted by key so a prefix is one range.
    std::vector<std::pair<QString, int>> keys;
};

namespace {

// Runs on a worker thread, so it may touch only the snapshot and not the book or the store.
std::shared_ptr<const ContactBook::Index> buildIndex(const ContactBook::Snapshot &snapshot)
{
    QList<AddressTally> tallies =
        recipientTallies(snapshot.correspondents, snapshot.recentRecipients, snapshot.ownAddresses);
    // Cleaned before texts and keys are made, so both use the same name.
    for (AddressTally &t : tallies)
        t.address.name = ContactBook::cleanedName(t.address.name);

    auto index = std::make_shared<ContactBook::Index>();
    index->texts.reserve(tallies.size());
    // Only an estimate: "Ann Smith" takes four keys, namely the address, "ann", "smith" and "ann
    // smith".
    index->keys.reserve(size_t(tallies.size()) * 3);
    for (int rank = 0; rank < tallies.size(); ++rank) {
        const MailAddress &a = tallies[rank].address;
        index->texts.append(headerAddress(a));
        index->keys.emplace_back(a.email.toLower(), rank);
        if (a.name.isEmpty())
            continue;
        const QString name = a.name.toLower();
        const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &word : words)
            index->keys.emplace_back(word, rank);
        // The whole name too, so "ann smi" finds "Ann Smith".
        if (words.size() > 1)
            index->keys.emplace_back(name, rank);
    }
    // Pairs sort by key, then by rank; the binary search in suggestions() depends on this order.
    std::sort(index->keys.begin(), index->keys.end());
    return index;
}

} // namespace

ContactBook::ContactBook(Source source, QObject *parent) : QObject(parent), m_source(std::move(source))
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(3000);
    connect(&m_debounce, &QTimer::timeout, this, &ContactBook::startBuild);
}

// A build still running when the book goes works on its own copy and is
// dropped with its watcher.
ContactBook::~ContactBook() = default;

ContactBook *ContactBook::forStore(MailStore &store, QObject *parent)
{
    // Turns null when the store goes, after which snapshots and fallback answers are empty.
    QPointer<MailStore> guarded(&store);
    auto *book = new ContactBook(
        [guarded] {
            Snapshot s;
            if (!guarded)
                return s;
            s.correspondents = guarded->storedMessages().correspondents();
            if (PreferencesStore *preferences = guarded->preferences())
                s.recentRecipients = preferences->recentRecipients();
            s.ownAddresses = guarded->ownAddresses();
            return s;
        },
        parent);
    book->setFallback([guarded](const QString &typed) {
        return guarded ? guarded->recipientSuggestions(typed) : QStringList();
    });
    connect(&store, &MailStore::messagesTickChanged, book, &ContactBook::noteChanged);
    connect(&store, &MailStore::changed, book, [book](MailStore::Property property) {
        if (property == MailStore::Property::accounts)
            book->noteChanged();
    });
    // The first build doesn't wait for the quiet spell.
    book->rebuild();
    return book;
}

QString ContactBook::cleanedName(const QString &name)
{
    static const QRegularExpression marks(QStringLiteral("[,;\"<>]+"));
    // "Smith, Ann" first becomes "Smith  Ann" with two spaces, then "Smith Ann".
    QString cleaned = name;
    cleaned.replace(marks, QStringLiteral(" "));
    return cleaned.simplified();
}

QStringList ContactBook::suggestions(const QString &typed) const
{
    const QString key = typed.toLower();
    if (key.isEmpty())
        return {};
    if (!m_index)
        return m_fallback ? m_fallback(typed).mid(0, limit) : QStringList();
    // The best ranks among every key that starts with the typed text; one
    // contact may match through several keys.
    std::set<int> best;
    const auto &keys = m_index->keys;
    // Rank -1 sorts before every real rank, so the search for "ann" starts at or before ("ann",
    // 0).
    for (auto it = std::lower_bound(keys.begin(), keys.end(), std::make_pair(key, -1));
         it != keys.end() && it->first.startsWith(key); ++it) {
        // With eight ranks held, one worse than the worst can't get in. The set also drops a
        // contact's repeated matches.
        if (best.size() == size_t(limit) && it->second > *best.rbegin())
            continue;
        best.insert(it->second);
        if (best.size() > size_t(limit))
            best.erase(std::prev(best.end()));
    }
    QStringList out;
    out.reserve(int(best.size()));
    // The set runs in ascending order, so the best contact comes first.
    for (int rank : best)
        out.append(m_index->texts.at(rank));
    return out;
}

void ContactBook::noteChanged()
{
    if (m_building) {
        m_changedWhileBuilding = true;
        return;
    }
    // Starting a running timer begins its wait anew, so a burst of changes leads to one build.
    m_debounce.start();
}

void ContactBook::rebuild()
{
    // A pending timeout would otherwise start a second build beside this one.
    m_debounce.stop();
    if (m_building) {
        m_changedWhileBuilding = true;
        return;
    }
    startBuild();
}

void ContactBook::startBuild()
{
    if (!m_source)
        return;
    m_building = true;
    // Cleared before the snapshot is taken, so a change reported from then on leads to another
    // build.
    m_changedWhileBuilding = false;
    Snapshot snapshot = m_source();
    auto *watcher = new QFutureWatcher<std::shared_ptr<const Index>>(this);
    connect(watcher, &QFutureWatcher<std::shared_ptr<const Index>>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_index = watcher->result();
        // Must come before the signal and noteChanged(): while it is set, a new request is only
        // noted and starts nothing.
        m_building = false;
        emit rebuilt();
        if (m_changedWhileBuilding)
            noteChanged();
    });
    // The snapshot moves into the task, which thus owns its data even if the book goes first.
    watcher->setFuture(QtConcurrent::run([snapshot = std::move(snapshot)] { return buildIndex(snapshot); }));
}

} // namespace qb
