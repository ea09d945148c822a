/*
 * Finds each part's parent in one pass with a stack of open containers, then builds the nodes from
 * those links. Containers must come before their parts in the list.
 */
#include "platform/mime/PartTree.h"

#include <functional>
#include <vector>

namespace qb::mime {

QList<PartNode> partTree(const QList<MimePart> &parts)
{
    std::vector<qsizetype> parent(parts.size(), -1);
    std::vector<qsizetype> open;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const MimePart &p = parts[i];
        while (!open.empty()) {
            const MimePart &top = parts[open.back()];
            // A message {2} and its multipart body {2} share a section, so the second test links
            // them when they are neighbours. A text part {2, 1} then goes under the multipart.
            if (isProperPrefix(top.section, p.section)
                || (top.isMessage() && p.isMultipart() && top.section == p.section && open.back() == i - 1))
                break;
            open.pop_back();
        }
        parent[i] = open.empty() ? -1 : open.back();
        if (p.isMultipart() || p.isMessage())
            open.push_back(i);
    }
    std::vector<QList<qsizetype>> children(parts.size());
    for (qsizetype i = 0; i < parts.size(); ++i)
        if (parent[i] >= 0)
            children[parent[i]].append(i);
    // A parent's index is lower than its child's, so the recursion ends.
    std::function<PartNode(qsizetype)> make = [&](qsizetype i) {
        PartNode n{i, {}};
        for (const qsizetype c : children[i])
            n.children.append(make(c));
        return n;
    };
    QList<PartNode> roots;
    for (qsizetype i = 0; i < parts.size(); ++i)
        if (parent[i] < 0)
            roots.append(make(i));
    return roots;
}

} // namespace qb::mime
