#pragma once

#include "mail/model/MailAccount.h"
#include "organizer/MailTemplate.h"
#include "organizer/Note.h"
#include "organizer/TodoItem.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

namespace qb {

// What the organiser's screens ask of the application; each may be unset.
struct OrganizerHooks {
    // Pins a note to the desktop, and takes it off again.
    std::function<void(const Note &note)> pinNote;
    std::function<void(const QString &noteID)> unpinNote;
    // Shows the message a to-do was made from.
    std::function<void(const TodoItem::MessageLink &link)> openMessage;
    // The user's accounts, in their order.
    std::function<QList<MailAccount>()> accounts;
    // Opens a new message made from the template.
    std::function<void(const MailTemplate &t)> composeFromTemplate;
    // Records a usage event by its word ("note_created").
    std::function<void(const QString &event)> track;
};

// Whether the Notes screen shows the notes or the to-dos; its two columns
// follow it together. Lives as long as the application.
class NotesScreenState : public QObject {
    Q_OBJECT
public:
    enum class Mode { notes, todos };
    using QObject::QObject;
    Mode mode() const { return m_mode; }
    void setMode(Mode mode)
    {
        if (mode == m_mode)
            return;
        m_mode = mode;
        emit modeChanged();
    }

signals:
    void modeChanged();

private:
    Mode m_mode = Mode::notes;
};

} // namespace qb
