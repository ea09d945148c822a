#pragma once

#include "mail/model/MailAccount.h"
#include "mail/model/SignInHelp.h"
#include "mail/store/StoreProperties.h"
#include "mail/store/WindowValues.h"
#include "platform/base/Clocks.h"

#include <QHash>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>
#include <exception>
#include <memory>
#include <optional>

namespace qb {

class CrowdedWatches;
class StoreSignals;
class StoreDirectory;
class StoredMessages;

namespace store {
struct StoreHooks;
} // namespace store

// The error line and the toast, failures shown or only logged by their kind,
// the reports of failures, and the pause of an account whose server is
// crowded or limiting it.
class Notices {
public:
    using ErrorKind = store::ErrorKind;
    using Notice = store::Notice;
    // What of the error line or the toast changed: the property announced.
    using Part = StoreProperties::Property;

    // Each change is announced through `storeSignals`. A report tells the words the directory holds private, the sessions'
    // request counts and, for a limiting server, what the account holds of
    // `messages`; it goes to the hooks. All four outlive the notices.
    Notices(StoreSignals &storeSignals, const StoreDirectory &directory, const StoredMessages &messages,
            const store::StoreHooks &hooks);
    // The watches a crowded server pauses; none (the default) pauses nothing.
    void pauseThrough(CrowdedWatches *watches) { m_crowdedWatches = watches; }
    CrowdedWatches *crowdedWatches() const { return m_crowdedWatches; }

    const std::optional<QString> &lastError() const { return m_lastError; }
    // No text also takes off the help and puts the kind back to a problem.
    void setLastError(std::optional<QString> text);
    ErrorKind lastErrorKind() const { return m_lastErrorKind; }
    void setLastErrorKind(ErrorKind kind);
    const std::optional<SignInFailure::Help> &lastErrorHelp() const { return m_lastErrorHelp; }
    void setLastErrorHelp(std::optional<SignInFailure::Help> help);
    const std::optional<Notice> &notice() const { return m_notice; }
    void setNotice(std::optional<Notice> notice);
    void setError(std::optional<QString> text, ErrorKind kind);
    void noticeCopied(const QString &what);
    // A toast that says something was done.
    void noticeDone(const QString &text);
    // A lasting failure goes on the error line and is reported; one that may
    // pass is only logged (and reported unless it is passing trouble).
    void showError(const QString &opening, const std::exception &error, const std::optional<QString> &accountID,
                   const QString &operation);
    // Takes the toast off only while it is still the one shown.
    void dismissNotice(const QUuid &id);
    void savedAttachmentsNotice(const QUrl &url, int count);
    void logQuietFailure(const QString &text, const std::exception &error, const std::optional<QString> &accountID,
                         const QString &operation);
    void reportError(const std::exception &error, const QString &operation, const std::optional<MailAccount> &account,
                     bool shown, bool force, QVariantMap extras = {});
    // What found the disk full: the mail cache, or the settings file.
    enum class DiskUse { mail = 1, settings = 2 };
    // The disk filled, or has room again: said once on the error line, with
    // what is not being kept, and once more by a toast when none finds it full.
    void noteDiskFull(DiskUse use, bool full);
    bool diskIsFull() const { return m_fullUses != 0; }
    static QString diskFullText();
    static QString diskRoomAgainText();
    void noteCrowded(const QString &accountID, const std::exception &error);
    bool isCrowded(const QString &accountID) const;

private:
    // What a report of a limiting server tells: folders, messages, accounts.
    QVariantMap holdings(const QString &accountID) const;

    StoreSignals &m_signals;
    const StoreDirectory &m_directory;
    const StoredMessages &m_messages;
    const store::StoreHooks &m_hooks;
    CrowdedWatches *m_crowdedWatches = nullptr;
    std::optional<QString> m_lastError;
    ErrorKind m_lastErrorKind = ErrorKind::problem;
    std::optional<SignInFailure::Help> m_lastErrorHelp;
    std::optional<Notice> m_notice;
    int m_fullUses = 0; // DiskUse bits
    QHash<QString, ContinuousClock::time_point> m_crowdedUntil;
    // A report's private words are asked later; gone with the owner.
    std::shared_ptr<Notices *> m_alive;
};

} // namespace qb
