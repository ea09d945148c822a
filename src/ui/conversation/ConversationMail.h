#pragma once

#include "mail/store/StoreSignals.h"

#include <QPointer>

namespace qb {

class AttachmentLoads;
class BodyLoader;
class DraftMaking;
class ListShown;
class ListState;
class MailLabels;
class MessageActions;
class NewMail;
class Notices;
class OlderMail;
class PreferencesStore;
class ReadState;
class Searches;
class StoreDirectory;
class StoredMessages;
class Unsubscribes;

// The parts of the mail store a conversation's cards, chat, attachment
// strips and invitations read and act through, handed in by whoever makes
// them. The signals object is the store's first member and goes last, so
// while it is there the others are too: a view checks the struct before it
// reaches them, again after every wait, and one made without a store finds
// nothing.
struct ConversationMail : StoreParts {
    const StoreDirectory *directory = nullptr;
    const StoredMessages *stored = nullptr;
    // The conversation of an id while the list's grouping is current.
    ListShown *lists = nullptr;
    // The pins, and when the message being opened was asked for.
    ListState *list = nullptr;
    BodyLoader *bodies = nullptr;
    ReadState *reads = nullptr;
    OlderMail *older = nullptr;
    const MessageActions *actions = nullptr;
    const DraftMaking *drafting = nullptr;
    MailLabels *labels = nullptr;
    AttachmentLoads *attachments = nullptr;
    Notices *notices = nullptr;
    // What the header's address pill, login code and unsubscribe button use.
    Searches *search = nullptr;
    NewMail *newMail = nullptr;
    Unsubscribes *unsubscribes = nullptr;

    // The store's settings; none without the store or once they are gone.
    PreferencesStore *preferences() const;
};

} // namespace qb
