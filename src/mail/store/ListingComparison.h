#pragma once

#include "mail/model/FolderPage.h"
#include "platform/base/Clocks.h"
#include "platform/base/Date.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <set>

namespace qb {
class MailMessage;
} // namespace qb

namespace qb::listing {

// What one folder listing decides against, taken once before the merge.
struct Context {
    QString folderID;
    QSet<QString> listedIDs;
    QSet<QString> listedMessageIDs;
    std::optional<quint32> oldestListed;   // none for an empty page
    bool gap = false;                       // the stored messages all lie below the window
    std::optional<quint32> bound;          // UIDs at least this are the server's to vouch for
    QSet<QString> fetchedAhead;
    QHash<QString, ContinuousClock::time_point> fetchedAheadAt;
    ContinuousClock::time_point listingStart;
    QSet<QString> keptMoves;
    QHash<QString, Date> sendingCopies;     // local sent copy id -> waits until
    QSet<QString> mergedMessageIDs;         // of the merged messages that have one
    bool mergedLacksMessageID = false;      // some merged message has none
    QSet<QString> pins;
    QSet<QString> selection;
    Date now;
};

// The smallest UID of the page.
std::optional<quint32> oldestListed(const FolderPage &page);
// Whether the folder's stored messages with a UID (those fetched ahead aside)
// all lie below the oldest listed UID; false when there are none.
bool separatedByGap(const QList<MailMessage> &stored, const QSet<QString> &fetchedAhead,
                    std::optional<quint32> oldest);
// 0 for an empty page of an empty folder, else the oldest listed UID.
std::optional<quint32> bound(const FolderPage &page, std::optional<quint32> oldest);

// The listed message as it is stored: the server's header and flags with
// what the store already knew of the same id.
MailMessage mergeListed(MailMessage listed, const MailMessage *stored, bool readLocally,
                        const std::optional<std::set<quint32>> &keywordsKnown);

// Whether a local sent copy of the folder can lend its body to the listed
// server copy: waiting, loaded, without attachments or inline images.
bool isCompleteSentCopy(const MailMessage &message, const QString &folderID, const QHash<QString, Date> &sendingCopies);
// Fills a listed message without a body from a sent copy's body.
void fillFromDonor(MailMessage &listed, const MailMessage &donor);

// Whether the listing drops the stored message (it is replaced by the page
// or left the window).
bool replacesStored(const MailMessage &stored, const Context &context);

// The message without its body, as the change test compares it.
MailMessage listingForm(MailMessage message);
// Whether the merged messages differ from the ones they replace, bodies
// aside (as sets: order and repetitions do not count).
bool changesFolder(const QList<MailMessage> &replaced, const QList<MailMessage> &merged);

} // namespace qb::listing
