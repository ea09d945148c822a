#pragma once

#include "ui/organizer/OrganizerHooks.h"
#include "ui/window/FrameViews.h"

class QWidget;

namespace qb {

class Organizer;

// Makes the list and detail columns of the Notes and Templates screens for
// the main window's frame. Lives as long as the application.
class OrganizerViews {
public:
    OrganizerViews(Organizer &organizer, OrganizerHooks hooks);

    // The view of a slot, or none for a slot and screen that are not ours.
    QWidget *make(FrameViews::Slot slot, Screen screen, QWidget *parent);
    bool makes(FrameViews::Slot slot, Screen screen) const;
    NotesScreenState &notesState() { return m_notesState; }
    OrganizerHooks &hooks() { return m_hooks; }

private:
    Organizer &m_organizer;
    OrganizerHooks m_hooks;
    NotesScreenState m_notesState;
};

} // namespace qb
