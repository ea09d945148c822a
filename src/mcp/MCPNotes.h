#pragma once

#include "mcp/MCPRecords.h"

#include <QString>

namespace qb::MCPNotes {

// Carries out an agent's note request on notes.json in the support folder:
// adds the text to the end of the named note, or makes a new note. Every
// other note and field is kept. Returns the answer's detail; throws Error
// with the sentence for the agent (a gone note, an unreadable or unwritable
// file, which is then left as it was).
QString write(const MCPNoteWrite &request, Date now = Date::now());

// The 32-bit FNV-1a hash of the text's UTF-8 bytes: what a note's styles were made for.
quint32 textHash(const QString &text);
// The first non-blank line, without a leading checklist box; "New Note" when there is none.
QString title(const QString &text);

} // namespace qb::MCPNotes
