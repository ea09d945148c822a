#include "mail/store/ListedWindow.h"

#include <algorithm>

namespace qb::store {

std::optional<ListedWindow> ListedWindow::afterListing(const FolderPage &page, std::optional<ListedWindow> known,
                                                       bool gap)
{
    if (known && known->uidValidity != page.uidValidity)
        known.reset();
    if (page.messages.isEmpty())
        return page.total == 0 && !page.listedAbove ? std::nullopt : known;
    quint32 oldest = page.messages.front().uid;
    quint32 newest = oldest;
    for (const RemoteMessage &r : page.messages) {
        oldest = std::min(oldest, r.uid);
        newest = std::max(newest, r.uid);
    }
    if (page.listedAbove) {
        // The known messages again and what is new above the highest of
        // them: it joins the window only when it asked from inside it.
        if (!known || *page.listedAbove > known->top)
            return known;
        known->top = std::max(known->top, newest);
        return known;
    }
    // The newest page: joined to the window when it reaches into it.
    if (known && !gap && oldest <= known->top) {
        if (oldest < known->floor) {
            known->floor = oldest;
            known->bottom = false;
        }
        known->top = std::max(known->top, newest);
        return known;
    }
    return ListedWindow{page.uidValidity, oldest, newest, false};
}

} // namespace qb::store
