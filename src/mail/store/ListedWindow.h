#pragma once

#include "mail/model/FolderPage.h"

#include <QtGlobal>
#include <optional>

namespace qb::store {

// A folder's listed window: its newest page and the older pages walked
// below it, one stretch of the server's UIDs from `floor` to `top` with
// nothing left out between. Messages taken in from further down (the
// unread catch-up, a search, a pin, a thread) are no part of it, so older
// pages start below `floor`. `bottom`: a page asked below `floor` found
// nothing, the folder holds nothing older.
struct ListedWindow {
    quint32 uidValidity = 0;
    quint32 floor = 0;
    quint32 top = 0;
    bool bottom = false;
    friend bool operator==(const ListedWindow &, const ListedWindow &) = default;

    // The window after a listing of `page`, given the one known before it
    // (under the page's UIDVALIDITY) and whether the folder's stored
    // messages all lay below the page (`gap`: the listing lets them go).
    static std::optional<ListedWindow> afterListing(const FolderPage &page, std::optional<ListedWindow> known, bool gap);
};

} // namespace qb::store
