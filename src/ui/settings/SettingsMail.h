#pragma once

#include "mail/store/StoreSignals.h"
#include "ui/workspaces/WorkspaceMail.h"

#include <QPointer>

namespace qb {

class AccountChanges;
class HistoryBackfill;
class InboxWatches;
class KeywordLabels;
class ListState;
class MailLabels;
class PreferencesStore;
class SmartInbox;
class StoreDirectory;
class WindowRequests;
class Workspaces;

// The parts of the mail store the settings panes read and change, handed in
// by whoever makes the window. The signals object is the store's first
// member and goes last, so while it is there the others are too: a pane
// checks the struct before it reaches them, again after every wait, and one
// made without a store finds nothing.
struct SettingsMail : StoreParts {
    const StoreDirectory *directory = nullptr;
    AccountChanges *accountChanges = nullptr;
    InboxWatches *inboxWatches = nullptr;
    Workspaces *workspaces = nullptr;
    // Grouping into conversations is the list's as well as a setting.
    ListState *list = nullptr;
    HistoryBackfill *history = nullptr;
    SmartInbox *smartInbox = nullptr;
    // The labels still to be written to the servers, and their writing.
    MailLabels *labels = nullptr;
    KeywordLabels *keywords = nullptr;
    WindowRequests *requests = nullptr;
    // What the workspace editor the Workspaces pane opens is handed.
    WorkspaceMail workspaceEditor;

    // The store's settings; none without the store or once they are gone.
    PreferencesStore *preferences() const { return workspaceEditor.preferences(); }
};

} // namespace qb
