#pragma once

#include "mail/model/Draft.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>

namespace qb {

// One open composer, inline in the main window or in a window of its own, as
// the shell sees it: to save it, keep it on the device and reopen it.
// The compose model implements it.
class Composer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual Draft draft() const = 0;
    // The draft as last saved.
    virtual Draft lastSaved() const = 0;
    // Counts as unsaved from the start (so closing saves even an untouched draft).
    virtual bool startsUnsaved() const = 0;
    // A send counts down its undo delay or is under way.
    virtual bool isSending() const = 0;
    virtual bool isSent() const = 0;
    // Gives the draft an account (a draft without one is saved under the first account).
    virtual void setDraftAccount(const QString &accountID) = 0;
    // Writes the draft as it stands to the local database at once, without
    // the network; false when it could not be written.
    virtual bool keepOnDevice() = 0;
    // Saves the draft through the mail store (on the server, or on the device
    // for a draft kept there); true when saved. Afterwards lastSaved() equals
    // the draft and draft().savedAs names the saved copy.
    virtual QCoro::Task<bool> save() = 0;

    bool needsSaving() const { return startsUnsaved() || !(draft() == lastSaved()); }
};

// Where the composers are kept, as the compose windows and the main
// window's composer place see it: the inline composer of the moment, and
// the compose windows' composers. The application state answers.
class Composers {
public:
    // The composer inside the main window, if any.
    virtual Composer *composing() const = 0;
    // Calls `changed` whenever the inline composer changes, while `context` lives.
    virtual void whenComposingChanged(QObject *context, std::function<void()> changed) = 0;
    // Removes the inline composer, saving its draft in a task when asked.
    virtual void closeInlineComposer(bool save) = 0;
    // Moves the inline composer into a window of its own, unsaved state and all.
    virtual void popOutComposer() = 0;
    // Whether the inline composer holds the assistant's email card, and
    // its draft handed back to the card with the assistant shown.
    virtual bool composesForAssistant() const = 0;
    virtual void backToAssistant() = 0;
    // A compose window's composer, as it opens.
    virtual void addComposeWindow(Composer *composer) = 0;

protected:
    ~Composers() = default;
};

} // namespace qb
