/*
 * Builds the Notes and Templates columns for the frame on request. make() asks makes() first, so
 * any other slot or screen gives null. Both notes columns are handed the one notes state kept
 * here, while the template columns meet through the selection stored in the Organizer.
 */
#include "ui/organizer/OrganizerViews.h"

#include "ui/organizer/NotesScreen.h"
#include "ui/organizer/TemplatesScreen.h"

namespace qb {

OrganizerViews::OrganizerViews(Organizer &organizer, OrganizerHooks hooks) : m_organizer(organizer), m_hooks(std::move(hooks)) {}

bool OrganizerViews::makes(FrameViews::Slot slot, Screen screen) const
{
    return (slot == FrameViews::Slot::list || slot == FrameViews::Slot::detail)
        && (screen == Screen::notes || screen == Screen::templates);
}

QWidget *OrganizerViews::make(FrameViews::Slot slot, Screen screen, QWidget *parent)
{
    if (!makes(slot, screen))
        return nullptr;
    if (screen == Screen::notes)
        return slot == FrameViews::Slot::list
            ? static_cast<QWidget *>(new NoteListColumn(m_organizer, m_notesState, m_hooks, parent))
            : new NoteDetailColumn(m_organizer, m_notesState, m_hooks, parent);
    // Past the guard, a screen other than notes can only be templates; a screen added to makes()
    // needs its own branch here.
    return slot == FrameViews::Slot::list ? static_cast<QWidget *>(new TemplateListColumn(m_organizer, m_hooks, parent))
                                          : new TemplateDetailColumn(m_organizer, m_hooks, parent);
}

} // namespace qb
