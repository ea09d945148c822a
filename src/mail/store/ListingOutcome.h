#pragma once

#include "mail/model/MailLabelSync.h"

#include <QList>
#include <QStringList>
#include <QtGlobal>
#include <map>
#include <optional>

namespace qb {
class MailMessage;
} // namespace qb

namespace qb::store {

// What one listing brought, for the work that follows it.
struct ListingOutcome {
    QList<MailMessage> merged;          // the page's messages as stored, in page order
    QStringList newMailIDs;
    QStringList previewCandidates;      // new to the list, without a preview or body
    std::optional<int> tellHold;        // to release once the previews are in
    bool changed = false;               // whether the stored messages changed
    std::map<quint32, KeywordChanges> keywordChanges;   // label keywords the server has to gain or lose
};

} // namespace qb::store
