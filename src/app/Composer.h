#pragma once

#include "mail/model/Draft.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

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

} // namespace qb
