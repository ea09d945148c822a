#pragma once

#include "mail/model/Mailbox.h"
#include "mail/store/ListFilters.h"
#include "ui/window/Emptying.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace qb {

class MailStore;

// Why the list is empty, and what fills it meanwhile.
struct EmptyState {
    enum class Kind { spinner, noResults, noUnread, mailOnTheWay, empty };
    Kind kind = Kind::empty;
    QString icon;
    QString title;
    QString description;
    bool operator==(const EmptyState &) const = default;
};

// The first case that holds: loading with nothing listed yet (or a server
// search), a search without results, no unread mail, mail the server counts
// but the store has not listed (a refresh is due: unless `refreshEnded`, when
// the refresh made for it is over and the list is empty after all), else an
// empty mailbox.
EmptyState emptyState(MailStore &store, const Mailbox &mailbox, bool refreshEnded);

// Some source folder holds no stored message while the server counts some.
bool hasUnloadedMail(const MailStore &store, const Mailbox &mailbox);

// What the list's loading line shows.
struct LoadingBarInputs {
    bool isActive = false;
    std::optional<double> progress;
    bool immediate = false;
    QVariant restart;
};
LoadingBarInputs loadingBarInputs(const MailStore &store, const Mailbox &mailbox);


// The count beside the list's title: while searching the number of results
// ("1 result", "3 results", also "0 results"); otherwise the number `count`
// alone, nothing below 1.
QString listCountText(bool searching, qint64 results, qint64 count);
// "Needs Reply", "Waiting", or the category's title.
QString smartFilterTitle(const store::SmartFilter &filter);

} // namespace qb
