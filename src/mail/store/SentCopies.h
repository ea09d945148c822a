#pragma once

#include "mail/model/MailFolder.h"
#include "mail/model/OutgoingMessage.h"
#include "mail/store/WatchLinks.h"
#include "platform/base/Date.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qb {

class FolderRelists;
class StoreDirectory;
class MailCache;
class Notices;

// A message the server took whose copy is not in the Sent folder yet, as
// it went out.
struct UnfiledCopy {
    QUuid id;
    QString accountID;
    OutgoingMessage message;
    Date sentAt;

    QJsonObject toJson() const;
    static UnfiledCopy fromJson(const QJsonObject &o);
};

// The copies in Sent still owed: each is written to the "later" table the
// moment the server took its message, before the sender forgets its send,
// and goes when the copy landed. What a crash or a passing failure left is
// filed at the next start or check, once: a copy the Sent folder already
// holds under the message's Message-ID counts as filed.
// The error line's opening for a sent message whose copy the Sent folder
// would not keep; `accountSuffix` names the account among several.
QString sentCopyRefusedOpening(const MailFolder &sent, const QString &accountSuffix);

class SentCopies final : public InboxesChecked {
public:
    static inline const QString rowKind = QStringLiteral("sentcopy");

    // `directory`, `notices` (where a copy that can never be kept is told),
    // `cache` (may be null: nothing outlives the run) and `relists`, which
    // lists a Sent folder again once a copy went in, outlive these.
    SentCopies(const StoreDirectory &directory, Notices &notices, MailCache *cache, FolderRelists &relists);
    ~SentCopies();
    SentCopies(const SentCopies &) = delete;
    SentCopies &operator=(const SentCopies &) = delete;

    // The sender is filing this copy now; `finish` leaves it alone until
    // `settle` says how it went.
    QUuid keep(const QString &accountID, const OutgoingMessage &message);
    // `landed` (or can never land): the record goes; otherwise `finish`
    // tries again.
    void settle(const QUuid &id, bool landed);
    // The records an earlier run left.
    void restore();
    const QList<UnfiledCopy> &copies() const { return m_copies; }
    // Whether a copy of the message with this Message-ID is owed: its send went.
    bool owes(const QString &messageID) const;
    // Files every owed copy whose account is connected; one run at a time.
    QCoro::Task<void> finish();
    // Also once every inbox was checked.
    QCoro::Task<void> everyInboxChecked() override { return finish(); }

private:
    void forget(const QUuid &id);

    const StoreDirectory &m_directory;
    Notices &m_notices;
    MailCache *m_cache = nullptr;
    FolderRelists &m_relists;
    QList<UnfiledCopy> m_copies;
    QSet<QUuid> m_filing;
    bool m_finishing = false;
    // Gone with the owner: a run that resumes after an await checks this first.
    std::shared_ptr<SentCopies *> m_alive;
};

} // namespace qb
