#pragma once

#include "notch/DesktopNote.h"

#include <QJsonArray>
#include <QList>
#include <optional>

namespace qb {

class UserDefaults;

// Every desktop note, oldest pin first, kept as JSON under "desktopNotes".
// Its list is the only lasting copy: others change a copy, write it back by
// id and save. GUI thread.
class DesktopNoteBoard {
public:
    static inline const QString key = QStringLiteral("desktopNotes");

    // Loads at once; an element that can't be read is left out (and kept
    // as it was for the next save), never the others with it.
    explicit DesktopNoteBoard(UserDefaults &defaults);

    QList<DesktopNote> notes;

    // Writes the whole list; when it can't be encoded the stored value stays.
    bool save();
    void remove(const QUuid &id);
    std::optional<DesktopNote> pinnedMessage(const QString &messageID) const;
    std::optional<DesktopNote> pinnedNote(const QString &noteID) const;
    // Writes `note` over the record of its id, then saves; false when none has it.
    bool update(const DesktopNote &note);

    // Stored elements that could not be read (tests).
    int unreadableCount() const { return int(m_unreadable.size()); }

private:
    UserDefaults &m_defaults;
    QJsonArray m_unreadable;
};

} // namespace qb
