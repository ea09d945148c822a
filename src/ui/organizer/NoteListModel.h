#pragma once

#include "organizer/LocalCollection.h"
#include "organizer/Note.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <vector>

namespace qb {

class Organizer;

// The rows of the notes list: the notes newest change first, narrowed by
// the search text as it is typed; and the list's rules (the count, the
// empty states, new and deleted notes). Kept up to date note by note from
// the collection, so typing in one note or one letter of a search over ten
// thousand notes never lists them all again. GUI thread.
class NoteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // writerRole: who wrote in the note when not the user ("QuillAI", "an AI app (Name)"), else empty.
    enum Role { idRole = Qt::UserRole + 1, titleRole, previewRole, updatedRole, writerRole };
    enum class Empty { none, noNotes, noResults };

    explicit NoteListModel(Organizer &organizer, QObject *parent = nullptr);
    ~NoteListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    QString query() const { return m_query; }
    void setQuery(const QString &query);
    // The row of a note, or -1 when it is not listed.
    int rowOf(const QString &id) const;
    QString idAt(int row) const;

    // The count pill's text: the listed notes; none for none.
    std::optional<QString> countText() const;
    Empty empty() const;
    QString emptyTitle() const;
    QString emptyDescription() const;

    // "New Note": an empty note, put and selected.
    QString newNote();
    void deleteNote(const QString &id);
    // Applies the changes told so far at once (they are otherwise applied
    // on the next turn of the event loop).
    void flush();

signals:
    void countChanged();

private:
    struct Entry {
        QString id;
        QString text;
        Date updatedAt;
        qsizetype order = 0; // position in the collection, for equal times
        QString title;
        QString preview;
        QString writer;
        // The text folded for searching, made on the first search that needs it.
        mutable std::optional<QString> folded;
        mutable bool ascii = false;
        mutable bool asciiKnown = false;
        bool listed = true;
    };
    using EntryPtr = std::shared_ptr<Entry>;

    void rebuild();
    // Folds the texts for searching on a worker thread, so that the first
    // letter of a search doesn't fold every note on the GUI thread.
    void foldInBackground();
    void fill(Entry &e, const Note &note) const;
    bool matches(const Entry &e) const;
    void refilter(bool narrowing);
    void applyChanges();
    void applyChange(const QString &id);
    static bool newerFirst(const EntryPtr &a, const EntryPtr &b);

    Organizer &m_organizer;
    LocalCollection<Note> &m_notes;
    QString m_query;        // as typed
    QString m_folded;       // trimmed and folded; empty: no search
    bool m_foldedAscii = true;
    std::vector<EntryPtr> m_entries; // every note, newest first
    std::vector<EntryPtr> m_rows;    // the listed ones
    QHash<QString, EntryPtr> m_byID;
    QSet<QString> m_changed;
    bool m_applyQueued = false;
    quint64 m_foldGeneration = 0;
};

} // namespace qb
