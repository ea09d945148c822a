/*
 * Keeps the rows of the notes list in step with the stored notes and the search text. The same
 * shared entries sit in m_entries (all of them) and m_rows (those that pass matches()), both
 * sorted by newerFirst, so a filtered list needs no sorting of its own. A reset of the collection
 * goes through rebuild(), single changes gather in m_changed and are applied on the next event
 * loop turn, and a new search goes through refilter(). Text is folded for searching on a worker
 * thread ahead of need; matches() folds on the spot what has not arrived yet.
 */
#include "ui/organizer/NoteListModel.h"

#include "organizer/Organizer.h"
#include "platform/base/WorkPools.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace qb {

namespace {

bool isAscii(QStringView s)
{
    for (const QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

constexpr qsizetype previewLength = 300;

// A composed letter is taken apart and each part comes back through here, so parts that decompose
// further are handled too. Marks on their own are dropped, which makes "e" plus a combining accent
// fold to the same "e" as the single letter "é".
void appendFolded(QString &out, char32_t c)
{
    if (c < 0x80) {
        out.append(QChar(char16_t(c >= 'A' && c <= 'Z' ? c + 32 : c)));
        return;
    }
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing)
        return;
    if (QChar::decompositionTag(c) == QChar::Canonical) {
        // "é" is "e" and an accent: the letter counts, the accent goes.
        const QString parts = QChar::decomposition(c);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            char32_t p = parts[i].unicode();
            if (parts[i].isHighSurrogate() && i + 1 < parts.size()) {
                p = QChar::surrogateToUcs4(parts[i], parts[i + 1]);
                ++i;
            }
            appendFolded(out, p);
        }
        return;
    }
    // This fold maps one code point to one: "ß" stays "ß" and is not found by "ss".
    const char32_t folded = QChar::toCaseFolded(c);
    if (QChar::requiresSurrogates(folded)) {
        out.append(QChar(QChar::highSurrogate(folded)));
        out.append(QChar(QChar::lowSurrogate(folded)));
    } else {
        out.append(QChar(char16_t(folded)));
    }
}

// Text folded for the list's search, character by character: letter case
// and diacritics aside, as the search field's text is folded too. A tight
// loop, since a first search folds every note that isn't plain ASCII.
QString searchFolded(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A surrogate without its partner is passed on as it stands rather than joined to the
        // wrong neighbour.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        appendFolded(out, c);
    }
    return out;
}

} // namespace

NoteListModel::NoteListModel(Organizer &organizer, QObject *parent)
    : QAbstractListModel(parent), m_organizer(organizer), m_notes(organizer.notes())
{
    rebuild();
    connect(&m_notes, &LocalCollectionBase::itemChanged, this, [this](const QString &id) {
        m_changed.insert(id);
        // One timer serves a whole burst of changes, and the set keeps a note changed several
        // times in a turn to one update.
        if (m_applyQueued)
            return;
        m_applyQueued = true;
        QTimer::singleShot(0, this, [this] { applyChanges(); });
    });
    connect(&m_notes, &LocalCollectionBase::itemsReset, this, [this] {
        // The rebuild reads every note anyway. A timer already queued still fires; it then finds
        // only what changed after the reset.
        m_changed.clear();
        beginResetModel();
        rebuild();
        endResetModel();
        emit countChanged();
    });
}

NoteListModel::~NoteListModel() = default;

bool NoteListModel::newerFirst(const EntryPtr &a, const EntryPtr &b)
{
    if (a->updatedAt != b->updatedAt)
        return a->updatedAt > b->updatedAt;
    return a->order < b->order;
}

// Sets everything derived from the note, but not order or listed. The cached folding belongs to
// the old text and must go with it. As updatedAt is a sort key, an entry has to be out of both
// sorted vectors while it is filled.
void NoteListModel::fill(Entry &e, const Note &note) const
{
    e.id = note.id;
    e.text = note.text;
    e.updatedAt = note.updatedAt;
    e.title = note.title();
    e.preview = note.preview(previewLength);
    e.writer = note.writerMark().value_or(QString());
    e.folded.reset();
    e.asciiKnown = false;
}

void NoteListModel::foldInBackground()
{
    // The texts as they are now; a note changed meanwhile keeps what it has.
    std::vector<std::pair<EntryPtr, QString>> texts;
    for (const EntryPtr &e : m_entries)
        if (!e->folded)
            texts.emplace_back(e, e->text);
    if (texts.empty())
        return;
    // A run already started is not stopped; its number no longer matches, so its results are
    // dropped.
    const quint64 generation = ++m_foldGeneration;
    QPointer<NoteListModel> self(this);
    struct Folded {
        EntryPtr entry;
        QString text;
        std::optional<QString> folded; // none for plain ASCII
    };
    // The worker reads only its own copies of the texts, never the entry's fields, which the GUI
    // thread may be rewriting meanwhile.
    auto work = [texts = std::move(texts)] {
        std::vector<Folded> out;
        out.reserve(texts.size());
        for (const auto &[entry, text] : texts)
            out.push_back({entry, text, isAscii(text) ? std::nullopt : std::optional<QString>(searchFolded(text))});
        return out;
    };
    auto *watcher = new QFutureWatcher<std::vector<Folded>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [self, watcher, generation] {
        watcher->deleteLater();
        if (!self || generation != self->m_foldGeneration)
            return;
        // Buffers are compared, not characters. The copy in f.text keeps its buffer alive, so the
        // address can't have been reused and equal pointers mean the same text.
        for (const Folded &f : watcher->result()) {
            // Only for the text it was folded from.
            if (f.entry->text.constData() != f.text.constData() || f.entry->folded)
                continue;
            f.entry->ascii = !f.folded;
            f.entry->asciiKnown = true;
            f.entry->folded = f.folded;
        }
    });
    // Set after the handler is connected, so that a run that ends at once is not missed.
    watcher->setFuture(QtConcurrent::run(&longJobs(), std::move(work)));
}

void NoteListModel::rebuild()
{
    m_entries.clear();
    m_byID.clear();
    const QList<Note> &notes = m_notes.items();
    m_entries.reserve(std::size_t(notes.size()));
    for (qsizetype i = 0; i < notes.size(); ++i) {
        if (m_byID.contains(notes[i].id))
            continue; // a second note with one id: the first stands for both
        auto e = std::make_shared<Entry>();
        fill(*e, notes[i]);
        e->order = i;
        m_byID.insert(e->id, e);
        m_entries.push_back(std::move(e));
    }
    std::stable_sort(m_entries.begin(), m_entries.end(), newerFirst);
    // With a search active, matches() below folds what it needs right away; the worker's later
    // results for entries already folded are passed over.
    foldInBackground();
    m_rows.clear();
    for (const EntryPtr &e : m_entries) {
        e->listed = matches(*e);
        if (e->listed)
            m_rows.push_back(e);
    }
}

bool NoteListModel::matches(const Entry &e) const
{
    if (m_folded.isEmpty())
        return true;
    if (!e.asciiKnown) {
        e.ascii = isAscii(e.text);
        e.asciiKnown = true;
    }
    // ASCII text is searched directly, without a folded copy. The search "café" is folded to
    // "cafe" and so finds "Cafe"; a search still holding a non-ASCII character can't occur in such
    // text.
    if (e.ascii)
        return m_foldedAscii && QStringView(e.text).contains(m_folded, Qt::CaseInsensitive);
    if (!e.folded)
        e.folded = searchFolded(e.text);
    return e.folded->contains(m_folded);
}

void NoteListModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    // Kept even when the folded search is the same, as from "tax" to "TAX": the empty state quotes
    // it as typed, while the rows stay untouched.
    m_query = query;
    const QString folded = searchFolded(Note::searchQuery(query));
    if (folded == m_folded)
        return;
    // A longer search narrows the rows already listed; anything else looks at all.
    const bool narrowing = !m_folded.isEmpty() && folded.contains(m_folded);
    m_folded = folded;
    m_foldedAscii = isAscii(m_folded);
    // Waiting changes are applied under the new search first. A note just edited into matching is
    // then in m_rows before a narrowing pass looks only there.
    flush();
    refilter(narrowing);
}

void NoteListModel::refilter(bool narrowing)
{
    std::vector<EntryPtr> rows;
    if (narrowing) {
        // The entries not listed stay out: a longer search finds no more.
        for (const EntryPtr &e : m_rows)
            if ((e->listed = matches(*e)))
                rows.push_back(e);
    } else {
        for (const EntryPtr &e : m_entries)
            if ((e->listed = matches(*e)))
                rows.push_back(e);
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    emit countChanged();
}

void NoteListModel::flush()
{
    if (!m_changed.isEmpty())
        applyChanges();
}

void NoteListModel::applyChanges()
{
    m_applyQueued = false;
    // Taken out before the loop, so a change reported while these are applied goes into a fresh
    // set and queues its own turn.
    const QSet<QString> changed = std::exchange(m_changed, {});
    for (const QString &id : changed)
        applyChange(id);
}

// Takes the entry out of both vectors, refills it and inserts it where its new time belongs. With
// times 10, 8 and 5, changing the last to 12 removes row 2 and inserts row 0.
void NoteListModel::applyChange(const QString &id)
{
    const auto stored = m_notes.item(id);
    EntryPtr e = m_byID.value(id);
    const auto oldRow = e && e->listed ? int(std::find(m_rows.begin(), m_rows.end(), e) - m_rows.begin()) : -1;
    if (oldRow >= 0) {
        beginRemoveRows({}, oldRow, oldRow);
        m_rows.erase(m_rows.begin() + oldRow);
        endRemoveRows();
    }
    // Must come before fill(): the binary searches below rely on the vector being sorted, which a
    // new time on an entry still in place would break.
    if (e)
        m_entries.erase(std::find(m_entries.begin(), m_entries.end(), e));
    if (!stored) {
        if (e)
            m_byID.remove(id);
        emit countChanged();
        return;
    }
    if (!e) {
        e = std::make_shared<Entry>();
        e->order = m_notes.items().size();
        m_byID.insert(id, e);
    }
    fill(*e, *stored);
    m_entries.insert(std::upper_bound(m_entries.begin(), m_entries.end(), e, newerFirst), e);
    e->listed = matches(*e);
    if (e->listed) {
        // Its row: after the listed entries that come before it.
        const auto at = std::upper_bound(m_rows.begin(), m_rows.end(), e, newerFirst);
        const int row = int(at - m_rows.begin());
        beginInsertRows({}, row, row);
        m_rows.insert(at, e);
        endInsertRows();
    }
    emit countChanged();
}

int NoteListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant NoteListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Entry &e = *m_rows[std::size_t(index.row())];
    switch (role) {
    case idRole: return e.id;
    case Qt::DisplayRole:
    case titleRole: return e.title;
    case previewRole:
        return e.preview.isEmpty() ? QCoreApplication::translate("Organizer", "No additional text") : e.preview;
    case updatedRole: return QVariant::fromValue(e.updatedAt);
    case writerRole: return e.writer;
    default: return {};
    }
}

int NoteListModel::rowOf(const QString &id) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i]->id == id)
            return int(i);
    return -1;
}

QString NoteListModel::idAt(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[std::size_t(row)]->id : QString();
}

std::optional<QString> NoteListModel::countText() const
{
    if (m_rows.empty())
        return std::nullopt;
    return QString::number(m_rows.size());
}

NoteListModel::Empty NoteListModel::empty() const
{
    if (m_notes.items().isEmpty())
        return Empty::noNotes;
    // While changes wait, missing rows prove nothing: a first note may be stored already and get
    // its row only on the next turn.
    return m_rows.empty() && m_changed.isEmpty() ? Empty::noResults : Empty::none;
}

QString NoteListModel::emptyTitle() const
{
    switch (empty()) {
    case Empty::noNotes: return QCoreApplication::translate("Organizer", "No Notes");
    case Empty::noResults: return QCoreApplication::translate("Organizer", "No Results");
    case Empty::none: break;
    }
    return {};
}

QString NoteListModel::emptyDescription() const
{
    switch (empty()) {
    case Empty::noNotes: return QCoreApplication::translate("Organizer", "Notes stay on this computer, not on any mail server.");
    case Empty::noResults: return QCoreApplication::translate("Organizer", "No note mentions “%1”.").arg(m_query);
    case Empty::none: break;
    }
    return {};
}

// The row appears once the collection's change is applied, so rowOf() can give -1 until flush() or
// the next turn. During a search an empty note matches nothing and stays unlisted.
QString NoteListModel::newNote()
{
    const Note n = Note::make(QString(), m_organizer.now());
    m_notes.put(n);
    m_notes.setSelectedID(n.id);
    return n.id;
}

void NoteListModel::deleteNote(const QString &id)
{
    m_notes.remove(id);
}

} // namespace qb
