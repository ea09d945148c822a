/*
 * Turns stored mail, recent recipients and imported cards into a contact list, and answers the
 * contacts screen and the recipient field from it. Signals from the store, the preferences and the
 * imports lead through scheduleRebuild and runScheduled to rebuild, which snapshots the inputs on
 * the GUI thread and hands them to the engine on a worker. The worker returns the contacts with
 * their sort orders, search keys and id lookup, and rebuild swaps these in together before it
 * signals. Serial and generation numbers of the last snapshot let the next pass send just what
 * changed. Queries read the swapped-in data, and a version number, stepped by each new contact
 * list or label write, tells the remembered list when it is out of date.
 */
#include "contacts/ContactBook.h"

#include "contacts/ContactEngine.h"
#include "contacts/ContactIndex.h"
#include "contacts/ContactPictures.h"
#include "contacts/ContactText.h"
#include "mail/compose/ComposeBuilders.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/ListMemos.h"
#include "mail/store/MailStore.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/base/KeptFile.h"
#include "platform/base/Logging.h"
#include "platform/base/SerialWorker.h"
#include "platform/base/Text.h"
#include "platform/base/WorkPools.h"
#include "platform/userdefaults/UserDefaults.h"
#include "settings/PreferencesStore.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <numeric>

namespace qb {

namespace {

const QString sortKey = QStringLiteral("contactSort");
const QString labelsKey = QStringLiteral("contactLabels");

// All or nothing: one entry of an unexpected type gives up the whole map, so a half-read set of
// labels is never shown or written back later.
ContactBook::Labels readLabels(const UserDefaults &defaults)
{
    const auto stored = defaults.dictionary(labelsKey);
    if (!stored)
        return {};
    ContactBook::Labels labels;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        // Both list types are accepted because writeLabels stores string lists, while a settings
        // backend may hand them back as plain variant lists; toList() reads either.
        if (it.value().typeId() != QMetaType::QVariantList && it.value().typeId() != QMetaType::QStringList)
            return {};
        QStringList names;
        for (const QVariant &v : it.value().toList()) {
            if (v.typeId() != QMetaType::QString)
                return {};
            names.append(v.toString());
        }
        labels.insert(it.key(), names);
    }
    return labels;
}

// Names are told apart by exact spelling here, so "Work" and "work" would both be kept. The walk
// over the hash has no fixed order, which is why the result is sorted before it is returned.
QStringList namesInUse(const ContactBook::Labels &labels)
{
    QStringList names;
    QSet<QString> seen;
    for (const QStringList &list : labels)
        for (const QString &name : list)
            if (!seen.contains(name)) {
                seen.insert(name);
                names.append(name);
            }
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return contacts::compareLikeFiles(a, b) < 0; });
    return names;
}

} // namespace

std::chrono::milliseconds &ContactBook::startDelay()
{
    // Handed out by reference so that a caller can change it; the constructor's delayed task reads
    // it when it comes to its sleep.
    static std::chrono::milliseconds delay{3000};
    return delay;
}

ContactBook::ContactBook(MailStore &store, PreferencesStore &preferences, UserDefaults &defaults,
                         std::optional<QString> contactsFolder, std::optional<QString> picturesFolder,
                         AddressBook *addressBook, QObject *parent)
    : QObject(parent), m_store(&store), m_preferences(&preferences), m_defaults(&defaults),
      m_addressBook(addressBook), m_worker(std::make_shared<SerialWorker>(QStringLiteral("contacts"))),
      m_engine(std::make_shared<ContactEngine>())
{
    if (contactsFolder)
        m_importsFile = QDir(*contactsFolder).filePath(QStringLiteral("imported.json"));
    // An explicit pictures folder wins; without either folder the pictures object gets none.
    if (!picturesFolder && contactsFolder)
        picturesFolder = QDir(*contactsFolder).filePath(QStringLiteral("Pictures"));
    m_pictures = new ContactPictures(picturesFolder, this);
    // Sort and labels go straight into the fields, not through their setters, so loading neither
    // writes the settings back nor emits signals. A stored text that names no sort falls back to
    // frequent.
    m_sort = contactSortFromText(defaults.string(sortKey).value_or(QString())).value_or(ContactSort::frequent);
    m_contactLabels = readLabels(defaults);
    if (m_importsFile) {
        // The file is read on a pool thread and the book may be destroyed before it is done, so
        // the coroutine reaches the book through a guarded pointer and tests it after the wait.
        QPointer<ContactBook> self(this);
        const QString path = *m_importsFile;
        // The handle is kept because rebuild joins it: the first pass then already sees the
        // imported cards instead of building once without them.
        m_importsLoad = TaskHandle::spawn([self, path](CancellationToken) -> QCoro::Task<void> {
            auto load = [path] { return ImportedContact::loadFile(path); };
            QFuture<QList<ImportedContact>> loading = QtConcurrent::run(&waitingJobs(), std::move(load));
            QList<ImportedContact> read = co_await loading;
            if (self)
                self->setImported(read);
        });
    }
    trackInputs();
    scheduleRebuild(std::chrono::milliseconds(0), false);
    if (preferences.usesAppleContacts() && m_addressBook
        && m_addressBook->authorization() == AddressBook::Authorization::authorized) {
        QPointer<ContactBook> self(this);
        TaskHandle::spawn([self](CancellationToken) -> QCoro::Task<void> {
            try {
                // A cancelled sleep merely ends the wait early; what decides whether the import is
                // turned on again is that the book still exists.
                co_await sleepFor(startDelay());
            } catch (const CancelledError &) {
            }
            if (self)
                co_await self->setUsesAppleContacts(true);
        });
    }
}

ContactBook::~ContactBook()
{
    // The engine holds a reference to every message: a worker lets go of
    // it, not the GUI thread as the store closes at quit. A pass still
    // running shares it. The contacts and their orders go with it, and so
    // does a table taken in and not built from yet.
    auto replaced = std::make_shared<Replaced>(Replaced{std::move(m_contacts), std::move(m_orders),
                                                        std::move(m_indexByID), std::move(m_shownCache)});
    // Exchanged rather than moved, since a moved-from optional still counts as filled. Both
    // bundles sit behind shared pointers and the job empties their contents itself, so whichever
    // thread drops the last pointer frees just an empty shell.
    auto taken = std::make_shared<std::optional<Taken>>(std::exchange(m_taken, std::nullopt));
    (void)QtConcurrent::run(&lettingGo(), [engine = std::move(m_engine), replaced, taken]() mutable {
        engine.reset();
        *replaced = Replaced{};
        taken->reset();
    });
}

MailStore *ContactBook::store() const
{
    return m_store;
}

AddressBook *ContactBook::addressBook() const
{
    return m_addressBook;
}

// ---- observed state ----

void ContactBook::setSelectedID(const std::optional<QString> &id)
{
    if (m_selectedID == id)
        return;
    m_selectedID = id;
    emit selectedIDChanged();
}

void ContactBook::setSort(ContactSort sort)
{
    m_defaults->set(sortKey, contactSortText(sort));
    if (m_sort == sort)
        return;
    // The version needn't step here or for the label filter: shownContacts compares both values
    // itself.
    m_sort = sort;
    emit sortChanged();
}

void ContactBook::setImported(const QList<ImportedContact> &imported)
{
    // An equal list stops here because the signal below schedules a pass.
    if (m_imported == imported)
        return;
    m_imported = imported;
    emit importedChanged();
}

void ContactBook::setImportState(const ImportState &state)
{
    if (m_importState == state)
        return;
    m_importState = state;
    emit importStateChanged();
}

void ContactBook::setContactLabels(const Labels &labels)
{
    // Compared before the assignment, as the old labels are gone after it.
    const bool differs = labels != m_contactLabels;
    m_contactLabels = labels;
    writeLabels();
    // The remembered list's key holds no labels, so this step is what makes shownContacts work the
    // list out again after a label changed.
    ++m_version;
    if (differs)
        emit contactLabelsChanged();
}

void ContactBook::writeLabels()
{
    // Written as a map from contact id to string list, the shape readLabels expects.
    QVariantMap stored;
    for (auto it = m_contactLabels.cbegin(); it != m_contactLabels.cend(); ++it)
        stored.insert(it.key(), it.value());
    m_defaults->set(labelsKey, stored);
}

void ContactBook::setLabelFilter(const std::optional<QString> &label)
{
    if (m_labelFilter == label)
        return;
    m_labelFilter = label;
    emit labelFilterChanged();
}

QStringList ContactBook::labelNames() const
{
    return namesInUse(m_contactLabels);
}

// ---- queries ----

namespace {

// Trimmed of spaces but not of line breaks.
QString trimmedOfBlanks(const QString &query)
{
    // Example: "  ann \n" becomes "ann \n". The front moves past two spaces, but the back stops at
    // once at the line break, which also keeps the space before it. A text of blanks alone gives
    // an empty result.
    qsizetype start = 0, end = query.size();
    const auto blank = [](QChar c) { return c.isSpace() && c != u'\n' && c != u'\r'; };
    while (start < end && blank(query[start]))
        ++start;
    while (end > start && blank(query[end - 1]))
        --end;
    return query.mid(start, end - start);
}

} // namespace

// The label filter narrows the contacts first, then the search runs on what is left. Contacts
// found by their labels alone follow those found by search, each group sorted by itself, so a
// label match never comes before a search match whatever the sort. shownContacts must give the
// same result by its faster way.
QList<Contact> ContactBook::filteredContacts(const QList<Contact> &contacts, const QString &query, ContactSort sort,
                                             const Labels &labels, const std::optional<QString> &labelFilter)
{
    QList<Contact> base;
    if (labelFilter) {
        for (const Contact &c : contacts)
            if (labels.value(c.id).contains(*labelFilter))
                base.append(c);
    } else {
        base = contacts;
    }
    QList<Contact> found = searchedContacts(sort, base, query);
    const QString trimmed = trimmedOfBlanks(query);
    if (trimmed.isEmpty())
        return found;
    // Keeps a contact that the search found from being listed a second time for its label.
    QSet<QString> foundIDs;
    for (const Contact &c : found)
        foundIDs.insert(c.id);
    const QString needle = contacts::fold(trimmed);
    QList<Contact> extra;
    for (const Contact &c : base) {
        if (foundIDs.contains(c.id))
            continue;
        const QStringList names = labels.value(c.id);
        // The text may stand anywhere in a label, not just at its start.
        if (std::any_of(names.begin(), names.end(), [&](const QString &n) { return contacts::fold(n).contains(needle); }))
            extra.append(c);
    }
    return found + sortedContacts(sort, std::move(extra));
}

// The orders and the lookup are filled in only when the result changed; otherwise they stay null
// and empty and must not replace what the book holds.
struct ContactBook::Landed {
    ContactEngine::Result result;
    std::shared_ptr<const Orders> orders;
    QHash<QString, qsizetype> indexByID;
    std::size_t engineBytes = 0;
};

QHash<QString, qsizetype> ContactBook::indexOf(const QList<Contact> &contacts)
{
    QHash<QString, qsizetype> index;
    index.reserve(contacts.size());
    // The first place wins when an id occurs twice, since insert would overwrite it: the ids a, b,
    // a give a at 0 and b at 1.
    for (qsizetype i = 0; i < contacts.size(); ++i)
        if (!index.contains(contacts[i].id))
            index.insert(contacts[i].id, i);
    return index;
}

std::shared_ptr<const ContactBook::Orders> ContactBook::ordersOf(const QList<Contact> &contacts)
{
    auto orders = std::make_shared<Orders>();
    for (const ContactSort sort : allContactSorts()) {
        // The sort's number is the slot, so its values must stay within the three slots of bySort.
        std::vector<int> &order = orders->bySort[int(sort)];
        order.resize(size_t(contacts.size()));
        // Positions are sorted instead of contacts, so one contact list serves all the orders.
        // They hold for exactly this list and must be swapped in together with it.
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return contactPrecedes(sort, contacts[a], contacts[b]); });
    }
    const std::vector<int> &byName = orders->bySort[int(ContactSort::name)];
    orders->nameRank.resize(byName.size());
    // Turns the name order inside out, from place to contact into contact to place. With byName
    // {2, 0, 1}, contact 2 gets rank 0, contact 0 rank 1 and contact 1 rank 2, so nameRank is {1,
    // 2, 0}.
    for (size_t place = 0; place < byName.size(); ++place)
        orders->nameRank[size_t(byName[place])] = int(place);
    orders->keys = ContactIndex::keyIndex(contacts);
    return orders;
}

QList<Contact> ContactBook::shownContacts(const QString &query)
{
    // The version stands for the contacts and the labels, so comparing these four values is enough
    // without looking at either.
    if (m_shownCache && m_shownCache->query == query && m_shownCache->sort == m_sort
        && m_shownCache->label == m_labelFilter && m_shownCache->version == m_version)
        return m_shownCache->contacts;
    QList<Contact> list;
    // The orders hold positions in m_contacts, so they are used only when they cover as many
    // contacts. Before a first pass there are none, and the slower filteredContacts answers.
    if (m_orders && m_orders->nameRank.size() == size_t(m_contacts.size())) {
        // As filteredContacts, walking the order worked out with the pass.
        const QStringList terms = ContactIndex::queryTerms(query);
        const QString needle = contacts::fold(trimmedOfBlanks(query));
        // Only the contacts with a key for the narrowest word can match it.
        std::vector<char> keyed;
        if (!terms.isEmpty()) {
            // One flag for each contact, by position, so that the walk below can test the index's
            // findings while it keeps the sort order.
            keyed.assign(size_t(m_contacts.size()), 0);
            for (const int i : ContactIndex::withKeyPrefix(m_orders->keys, ContactIndex::narrowestTerm(terms)))
                keyed[size_t(i)] = 1;
        }
        const bool labelled = !m_contactLabels.isEmpty();
        QList<Contact> extra;
        // Walking the finished order leaves both lists sorted as they grow, with no sorting for
        // each keystroke.
        for (const int i : m_orders->bySort[int(m_sort)]) {
            const Contact &c = m_contacts[i];
            const bool keyFound = terms.isEmpty() || keyed[size_t(i)];
            // With no labels at all, a filter can match nobody and a contact without the key can't
            // be found by label either, so both are passed over before any text is compared.
            if (!labelled && (m_labelFilter || !keyFound))
                continue;
            const auto labels = labelled ? m_contactLabels.constFind(c.id) : m_contactLabels.cend();
            if (m_labelFilter && (labels == m_contactLabels.cend() || !labels->contains(*m_labelFilter)))
                continue;
            // Having the key for one word merely admits a contact; matches() still tests all the
            // words. Without search words every contact that passed the filter is listed, and no
            // extras arise.
            if (terms.isEmpty() || (keyFound && ContactIndex::matches(c, terms)))
                list.append(c);
            else if (!needle.isEmpty() && labels != m_contactLabels.cend()
                     && std::any_of(labels->begin(), labels->end(),
                                    [&](const QString &n) { return contacts::fold(n).contains(needle); }))
                extra.append(c);
        }
        list += extra;
    } else {
        list = filteredContacts(m_contacts, query, m_sort, m_contactLabels, m_labelFilter);
    }
    // Stored under the values the list was built from; one list is remembered, so another query
    // replaces it.
    m_shownCache = Shown{query, m_sort, m_labelFilter, m_version, list};
    return list;
}

std::optional<Contact> ContactBook::contact(const std::optional<QString> &id) const
{
    if (!id)
        return std::nullopt;
    // The lookup gives a position, which is checked against the list before use; an unknown id
    // gives nothing.
    const auto it = m_indexByID.constFind(*id);
    if (it == m_indexByID.constEnd() || *it >= m_contacts.size())
        return std::nullopt;
    return m_contacts[*it];
}

QList<MailMessage> ContactBook::recentMessages(const Contact &contact) const
{
    QList<MailMessage> out;
    if (!m_store)
        return out;
    const StoredMessages &stored = m_store->storedMessages();
    // Ids whose message is no longer stored are left out; the rest keep the contact's order.
    for (const QString &id : contact.recentMessageIDs)
        if (const auto slot = m_store->storedMessages().slotOf(id))
            out.append(stored.at(*slot));
    return out;
}

QStringList ContactBook::suggestions(const QString &typed) const
{
    // Until the first pass lands there are no contacts to suggest from, so the store's own
    // suggestions stand in.
    if (m_isIndexing)
        return m_store ? m_store->recipientSuggestions(typed) : QStringList();
    QStringList out;
    const std::vector<int> *nameRank = m_orders ? &m_orders->nameRank : nullptr;
    // The keys point at contacts by position, so they are passed on only when the orders cover the
    // list as it is now.
    const ContactIndex::KeyIndex *keys = m_orders && m_orders->nameRank.size() == size_t(m_contacts.size())
                                             ? &m_orders->keys : nullptr;
    for (const Contact &c : ContactIndex::suggestions(typed, m_contacts, Date::now(), 8, nameRank, keys))
        out.append(c.recipientText());
    return out;
}

std::optional<Draft> ContactBook::newMessage(const Contact &contact) const
{
    if (!m_store)
        return std::nullopt;
    const QList<MailAccount> &accounts = m_store->directory().accounts();
    std::optional<MailAccount> account;
    if (contact.lastAccountID)
        for (const MailAccount &a : accounts)
            if (a.id == *contact.lastAccountID) {
                account = a;
                break;
            }
    // Reached when the contact has no last account or that account is gone: the first account is
    // used, and without any account there is no draft.
    if (!account) {
        if (accounts.isEmpty())
            return std::nullopt;
        account = accounts.first();
    }
    // Without preferences the signature is added.
    const bool signature = m_store->preferences() ? m_store->preferences()->addsSignature() : true;
    Draft draft = Compose::newMessage(account, signature, m_store->drafting().appIdentity());
    draft.to = QStringList{contact.recipientText()};
    return draft;
}

// Labels are matched without regard to case, and a spelling already in use wins: with "Work" in
// use, putting on "work" stores "Work". A label of nothing but whitespace is ignored.
void ContactBook::setLabel(const QString &label, bool on, const QStringList &ids)
{
    const QString name = text::trimmedWhitespaceAndNewlines(label);
    if (name.isEmpty())
        return;
    const QStringList inUse = namesInUse(m_contactLabels);
    Labels labels = m_contactLabels;
    for (const QString &id : ids) {
        QStringList list = labels.value(id);
        // Taken off first even when it is being put on, so a contact never carries the label
        // twice; putting it on again moves it to the end of that contact's list.
        list.removeIf([&](const QString &l) { return text::equalIgnoringCase(l, name); });
        if (on) {
            const auto same = std::find_if(inUse.begin(), inUse.end(),
                                           [&](const QString &l) { return text::equalIgnoringCase(l, name); });
            list.append(same != inUse.end() ? *same : name);
            labels.insert(id, list);
        } else if (list.isEmpty()) {
            // No empty lists are kept: shownContacts takes an empty map to mean that nobody has a
            // label.
            labels.remove(id);
        } else {
            labels.insert(id, list);
        }
    }
    // Called once after all ids, so a change to many contacts makes one write and at most one
    // signal.
    setContactLabels(labels);
    // When the last contact loses the label being filtered by, the filter goes too, or the list
    // would stay empty under a label that labelNames no longer gives.
    if (m_labelFilter && !namesInUse(m_contactLabels).contains(*m_labelFilter))
        setLabelFilter(std::nullopt);
}

// ---- passes ----

void ContactBook::trackInputs()
{
    // Changes wait for the rebuild delay, so a burst of them ends in one pass.
    const auto changed = [this] { scheduleRebuild(std::chrono::milliseconds(0), true); };
    connect(&m_store->storeSignals(), &StoreSignals::messagesTickChanged, this, changed);
    connect(&m_store->storeSignals(), &StoreSignals::changed, this, [changed](MailStore::Property p) {
        if (p == MailStore::Property::accounts || p == MailStore::Property::folders)
            changed();
    });
    connect(m_preferences, &PreferencesStore::settingChanged, this, [changed](const QString &name) {
        if (name == QLatin1String("recentRecipients"))
            changed();
    });
    connect(this, &ContactBook::importedChanged, this, changed);
    // The restore's table is built from on the worker, as soon as the GUI
    // thread is free: the messages the restore read are handed over as they
    // are, not copied here.
    connect(m_store, &MailStore::tableTakenIn, this, [this](std::shared_ptr<const MailStore::TakenTable> table) {
        // The serial and generation are kept with the parts so that rebuild can ask what changed
        // since the table came. A later table replaces one not built from yet.
        m_taken = Taken{table->parts, table->serial, table->generation};
        scheduleRebuild(std::chrono::milliseconds(0), false);
    });
}

// The first request sets the time and later ones join it without moving it, even if they ask for
// less delay. With the default 2000 ms, a change at 0 runs the pass at 2000, and changes at 500
// and 1900 are covered by it.
void ContactBook::scheduleRebuild(std::chrono::milliseconds delay, bool usesRebuildDelay)
{
    if (m_pendingRebuild)
        return;
    m_pendingRebuild = true;
    runScheduled(usesRebuildDelay ? m_rebuildDelay : delay);
}

QCoro::Task<void> ContactBook::runScheduled(std::chrono::milliseconds wait)
{
    QPointer<ContactBook> self(this);
    if (wait.count() > 0) {
        try {
            co_await sleepFor(wait);
        } catch (const CancelledError &) {
        }
    } else {
        // As soon as the GUI thread is free.
        co_await sleepFor(std::chrono::milliseconds(0));
    }
    if (!self)
        co_return;
    // Cleared before the pass, not after: a change that arrives while the pass runs must be able
    // to schedule the next one.
    m_pendingRebuild = false;
    co_await rebuild();
}

namespace {

// Every stored message and its slot, a part per turn of the event loop (a
// copy of the whole table at once holds the GUI thread for about 100 ms at a
// million messages). False when the table was renumbered or the store went
// meanwhile: what was copied doesn't stand for one table.
QCoro::Task<bool> copyInParts(QPointer<MailStore> store, qsizetype partSize, QList<MailMessage> &messages,
                              QList<qint64> &orders)
{
    // The caller tries again with the same lists after a failed copy, so leftovers from the last
    // try have to go.
    messages.clear();
    orders.clear();
    const quint64 generation = store->storedMessages().generation();
    messages.reserve(store->storedMessages().size());
    orders.reserve(store->storedMessages().size());
    for (StoredMessages::Slot next = 0;;) {
        const StoredMessages &stored = store->storedMessages();
        if (stored.generation() != generation)
            co_return false;
        // A part counts slots, not messages. With 150000 slots and parts of 65536, the turns end
        // at 65536, 131072 and 150000. The end is read anew each turn, so slots added meanwhile
        // are copied too.
        const StoredMessages::Slot end = std::min(stored.endSlot(), StoredMessages::Slot(next + partSize));
        for (; next < end; ++next)
            if (stored.isLive(next)) {
                messages.append(stored.at(next));
                // The slot goes beside its message, at the same index in both lists.
                orders.append(next);
            }
        if (next >= stored.endSlot())
            co_return true;
        co_await sleepFor(std::chrono::milliseconds(0));
        if (!store)
            co_return false;
    }
}

} // namespace

QCoro::Task<void> ContactBook::rebuild()
{
    QPointer<ContactBook> self(this);
    co_await m_importsLoad.join();
    if (!self || !m_store)
        co_return;
    // A whole copy under way reads every input once it is done, what
    // changed meanwhile included.
    if (m_copying)
        co_return;
    const StoredMessages &stored = m_store->storedMessages();
    const MessageChanges &changes = m_store->messageChanges();
    quint64 serial = changes.serial();
    // Holds a value only if an earlier pass sent a snapshot, the table hasn't been renumbered
    // since, and the store can still name the changes. Otherwise the pass has to be a whole one.
    const std::optional<QSet<QString>> changedIDs =
        m_sentWhole && stored.generation() == m_generation ? changes.since(m_changesSerial) : std::nullopt;
    // A table taken in whole and what changed since it came.
    std::optional<QSet<QString>> sinceTaken;
    if (!changedIDs && m_taken && stored.generation() == m_taken->generation)
        sinceTaken = changes.since(m_taken->serial);
    // A whole pass waits for the end of the restore, which takes the table
    // in whole once more: one pass after it, not one for each step.
    if (!changedIDs && !m_store->foldersStillRestoring().isEmpty())
        co_return;
    // Numbered in the order the passes start, so that a result landing late can be told from a
    // newer one.
    const qint64 pass = ++m_passesStarted;

    // The snapshot: cheap copies on the GUI thread; only what changed since
    // the last pass (or since the table taken in) when the store can say
    // what that was.
    auto delta = std::make_shared<ContactEngine::Delta>();
    const auto addChanged = [&](const QSet<QString> &ids) {
        for (const QString &id : ids) {
            // An id is looked up as the store stands now, so a message changed several times is
            // sent once in its last state, and one that is gone is sent as removed.
            if (const auto slot = stored.slotOf(id)) {
                delta->messages.append(stored.at(*slot));
                delta->orders.append(*slot);
            } else {
                delta->removedIDs.append(id);
            }
        }
    };
    if (changedIDs) {
        delta->whole = false;
        addChanged(*changedIDs);
    } else if (sinceTaken) {
        delta->whole = true;
        delta->table = std::move(m_taken->parts);
        addChanged(*sinceTaken);
    } else {
        // The whole table, then again what changed while it was copied: each
        // changed message as it is now, or gone.
        delta->whole = true;
        m_copying = true;
        std::optional<QSet<QString>> meanwhile;
        while (!meanwhile) {
            // Read before the copy begins, so that every change during it falls after this serial
            // and is sent again below. If the table was renumbered or the changes can't be named,
            // the loop copies afresh.
            const quint64 from = m_store->messageChanges().serial();
            const bool copied = co_await copyInParts(m_store, m_wholeCopyPart, delta->messages, delta->orders);
            if (!self || !m_store)
                co_return;
            if (copied)
                meanwhile = m_store->messageChanges().since(from);
        }
        m_copying = false;
        addChanged(*meanwhile);
        // Nothing is awaited between asking for the changes and this line, so the serial matches
        // what was sent, and the next pass neither misses nor repeats a change.
        serial = changes.serial();
    }
    // The first folder with an id decides its role.
    for (const MailFolder &f : m_store->directory().folders())
        if (!delta->folderRoles.contains(f.id()))
            delta->folderRoles.insert(f.id(), f.role);
    delta->ownAddresses = m_store->directory().ownAddresses();
    delta->recentRecipients = m_preferences->recentRecipients();
    delta->imported = m_imported;
    // Built from, or older than what the engine holds.
    m_taken.reset();
    // Recorded once the snapshot is complete, before the worker has applied it. The next pass
    // sends just what came after, so it relies on passes reaching the engine in the order they
    // were made.
    m_changesSerial = serial;
    m_generation = stored.generation();
    m_sentWhole = true;

    QElapsedTimer clock;
    clock.start();
    // Local references keep the engine and the worker alive through the wait, even if the book is
    // destroyed meanwhile.
    std::shared_ptr<ContactEngine> engine = m_engine;
    std::shared_ptr<SerialWorker> worker = m_worker;
    // The worker makes the contacts, their orders and the lookup by id, and
    // lets go of the snapshot (a reference to every message); the GUI thread
    // only swaps them in.
    const bool whole = delta->whole;
    // Read from the delta before it is moved into the job.
    if (whole)
        ++m_wholePassesStarted;
    auto apply = [engine, delta = std::move(delta)]() mutable {
        Landed done{engine->apply(*delta), nullptr, {}, 0};
        // Dropped on the worker, before the orders are made, so that the references to the
        // messages aren't released by the GUI thread.
        delta.reset();
        done.engineBytes = engine->heldBytes();
        if (done.result.changed) {
            done.orders = ordersOf(done.result.contacts);
            done.indexByID = indexOf(done.result.contacts);
        }
        return done;
    };
    Landed done = co_await worker->run(std::move(apply));
    if (!self)
        co_return;
    // A newer pass has landed already, and its contacts must not be replaced by older ones.
    if (m_passApplied >= pass)
        co_return;
    m_passApplied = pass;
    if (done.result.changed) {
        // The first pass and every whole one.
        if (!m_logged || whole) {
            m_logged = true;
            qCInfo(lcMail).noquote() << QStringLiteral("contacts: %1 from %2 messages in %3 ms")
                                            .arg(done.result.contacts.size())
                                            .arg(done.result.messageCount)
                                            .arg(clock.elapsed())
                                     << QStringLiteral("(the engine holds %1 MB)")
                                            .arg(double(done.engineBytes) / 1048576.0, 0, 'f', 1);
        }
        // Makes the remembered list stale. A pass that changed nothing skips this whole block, so
        // the list, the orders and the cache all stay valid.
        ++m_version;
        // What the pass replaces is freed on the worker too.
        auto replaced = std::make_shared<Replaced>(Replaced{std::exchange(m_contacts, std::move(done.result.contacts)),
                                                            std::exchange(m_orders, std::move(done.orders)),
                                                            std::exchange(m_indexByID, std::move(done.indexByID)),
                                                            std::exchange(m_shownCache, std::nullopt)});
        worker->post([replaced] { *replaced = Replaced{}; });
        // Emitted after the contacts, orders and lookup are all swapped, so a listener that
        // queries the book at once finds them in step.
        emit contactsChanged();
    }
    // The first applied pass ends indexing even when it found no contacts; from then on
    // suggestions come from the book.
    if (m_isIndexing) {
        m_isIndexing = false;
        emit isIndexingChanged();
    }
    emit passFinished();
}

// A failure is logged with the file's name, not its full path, and the caller isn't told.
void ContactBook::writeImported(const QString &path, const QList<ImportedContact> &contacts)
{
    const QString name = QFileInfo(path).fileName();
    // mkpath also succeeds when the folder exists already, so this stops only when it can't be
    // made.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qCCritical(lcApp).noquote() << QStringLiteral("Couldn't write %1: %2").arg(name, QStringLiteral("the folder can't be made"));
        return;
    }
    if (const KeptFileOutcome written = writeKeptFile(path, ImportedContact::encode(contacts)); !written)
        qCCritical(lcApp).noquote() << QStringLiteral("Couldn't write %1: %2").arg(name, written.reason);
}

} // namespace qb
