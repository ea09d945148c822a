#pragma once

namespace qb {

class MailStore;
class RegisteredViews;

// Registers the sidebar in the frame's sidebar slot, its label and edit
// sheets, and until the message list is there a list column that names
// the mailbox the sidebar selected.
void addSidebarViews(RegisteredViews &views, MailStore *store);

} // namespace qb
