/*
 * Ranks folders by role through two fixed tables, one for folder lists and one for server
 * searches, and sorts with them; equal elements keep the order they came in.
 */
#include "mail/store/FolderOrder.h"

#include "mail/store/SortKeys.h"

#include <algorithm>
#include <array>

namespace qb {

int folderRank(MailFolder::Role role)
{
    // The role's numeric value is the index: value 1 ranks 2 and value 2 ranks 1, so reordering or
    // adding roles means changing this table and the one in searchRank.
    static constexpr std::array<int, 7> ranks = {0, 2, 1, 3, 4, 5, 6};
    return ranks[std::size_t(role)];
}

int searchRank(MailFolder::Role role)
{
    static constexpr std::array<int, 7> ranks = {0, 1, 4, 2, 5, 6, 3};
    return ranks[std::size_t(role)];
}

void sortFolders(QList<MailFolder> &folders)
{
    if (folders.size() < 2)
        return;
    // Titles are worked out once per sort, in the user's language of the moment.
    QList<QPair<MailFolder, QString>> titled;
    titled.reserve(folders.size());
    for (const MailFolder &f : folders)
        titled.append({f, f.title()});
    std::stable_sort(titled.begin(), titled.end(), [](const auto &a, const auto &b) {
        const int ra = folderRank(a.first.role), rb = folderRank(b.first.role);
        if (ra != rb)
            return ra < rb;
        return compareScalars(a.second, b.second) < 0;
    });
    // The sorted pairs hold copies, so the list can be overwritten in place.
    for (qsizetype i = 0; i < folders.size(); ++i)
        folders[i] = titled[i].first;
}

void sortServerAsks(QList<store::ServerAsk> &asks)
{
    std::stable_sort(asks.begin(), asks.end(), [](const store::ServerAsk &a, const store::ServerAsk &b) {
        return searchRank(a.folder.role) < searchRank(b.folder.role);
    });
}

} // namespace qb
