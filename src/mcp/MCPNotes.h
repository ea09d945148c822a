#pragma once

#include "mcp/MCPRecords.h"
#include "organizer/LocalCollection.h"
#include "organizer/Note.h"

#include <QString>

namespace qb::MCPNotes {

// Carries out an agent's note request on the application's notes: adds the
// text to the end of the named note (its styles kept while they fit), or
// makes a new note. Returns the answer's detail; throws Error with the
// sentence for the agent when the note is gone. The note is marked as
// written by `client` (the AI app's name).
QString write(LocalCollection<Note> &notes, const MCPNoteWrite &request, Date now = Date::now(), const QString &client = {});

} // namespace qb::MCPNotes
