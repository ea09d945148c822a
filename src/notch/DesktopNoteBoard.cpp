/*
 * Loads the pinned records from the user defaults, answers lookups on them and writes them back as
 * one JSON array. The constructor sorts the stored elements into readable notes and a list of raw
 * leftovers, and `save` joins the two again. `remove` and `update` save by themselves; code that
 * changes `notes` directly has to call `save`.
 */
#include "notch/DesktopNoteBoard.h"

#include "platform/base/Json.h"
#include "platform/base/Logging.h"
#include "platform/userdefaults/UserDefaults.h"

namespace qb {

DesktopNoteBoard::DesktopNoteBoard(UserDefaults &defaults) : m_defaults(defaults)
{
    const std::optional<QByteArray> data = m_defaults.data(key);
    if (!data)
        return;
    QJsonArray elements;
    try {
        elements = json::arrayOf(json::parse(*data));
    } catch (const Error &) {
        // Not an array at all: nothing to pick from; the next save replaces it.
        qCWarning(lcApp) << "notes: the stored desktop notes can't be read";
        return;
    }
    for (const QJsonValue &element : std::as_const(elements)) {
        // The inner try covers one element, so a bad record does not end the loop.
        try {
            if (!element.isObject())
                throw DecodingError(QStringLiteral("an object expected"));
            notes.append(DesktopNote::fromJson(element.toObject()));
        } catch (const Error &) {
            m_unreadable.append(element);
        }
    }
    if (!m_unreadable.isEmpty())
        qCWarning(lcApp) << "notes:" << m_unreadable.size() << "desktop note(s) can't be read and are kept aside";
}

bool DesktopNoteBoard::save()
{
    QJsonArray array;
    try {
        for (const DesktopNote &n : std::as_const(notes))
            array.append(n.toJson());
    } catch (const Error &) {
        // What is stored stays: a record we can't write must not take the others with it.
        qCWarning(lcApp) << "notes: the desktop notes can't be written; the stored ones stay";
        return false;
    }
    // Leftovers go behind the readable notes, whatever place they had before, and are tried again
    // at the next load.
    for (const QJsonValue &kept : std::as_const(m_unreadable))
        array.append(kept);
    return m_defaults.set(key, json::serialize(array));
}

void DesktopNoteBoard::remove(const QUuid &id)
{
    // Saves even when no record had the id.
    notes.removeIf([&](const DesktopNote &n) { return n.id == id; });
    save();
}

// Returns a copy; a change to it reaches the board through `update`.
std::optional<DesktopNote> DesktopNoteBoard::pinnedMessage(const QString &messageID) const
{
    for (const DesktopNote &n : notes)
        if (!n.isNote() && n.messageID == messageID)
            return n;
    return std::nullopt;
}

std::optional<DesktopNote> DesktopNoteBoard::pinnedNote(const QString &noteID) const
{
    // Message records have no `noteID` and are passed over.
    for (const DesktopNote &n : notes)
        if (n.noteID && *n.noteID == noteID)
            return n;
    return std::nullopt;
}

bool DesktopNoteBoard::update(const DesktopNote &note)
{
    for (DesktopNote &n : notes)
        if (n.id == note.id) {
            n = note;
            save();
            return true;
        }
    return false;
}

} // namespace qb
