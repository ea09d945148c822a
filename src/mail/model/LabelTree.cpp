/*
 * Builds the rows of the label tree from a flat list of labels. The first pass splits each name
 * into parts and records each prefix once, under its parent, in the order met; the second walks
 * those lists depth first with a stack. Paths are the keys throughout, so names that differ only
 * in spacing around "/" share one row.
 */
#include "mail/model/LabelTree.h"

#include "platform/base/Text.h"

#include <QHash>
#include <QSet>

namespace qb {

size_t qHash(const LabelTreeRow &row, size_t seed)
{
    seed = qHashMulti(seed, row.path, row.name, row.depth, row.label.has_value());
    if (row.label)
        seed = qHash(*row.label, seed);
    return seed;
}

QStringList labelPathParts(const QString &name)
{
    QStringList parts;
    // " Work / /Mail " gives Work and Mail; a name of only slashes and blanks gives an empty list.
    for (const QString &piece : name.split(QLatin1Char('/'))) {
        const QString t = text::trimmedSpacesAndTabs(piece);
        if (!t.isEmpty())
            parts.append(t);
    }
    return parts;
}

QString labelPath(const QString &name) { return labelPathParts(name).join(QLatin1Char('/')); }

QList<LabelTreeRow> labelTreeRows(const QList<MailLabel> &labels)
{
    QHash<QString, qsizetype> labelAt;   // path -> index into labels
    QSet<QString> seen;
    QStringList top;
    QHash<QString, QStringList> children;

    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QStringList parts = labelPathParts(labels[i].name);
        if (parts.isEmpty())
            continue;
        const QString path = parts.join(QLatin1Char('/'));
        // When several labels share a path, the first one in the list is shown on the row.
        if (!labelAt.contains(path))
            labelAt.insert(path, i);
        QString prefix;
        QString parent;
        // a/b/c registers a at the top, a/b under a and a/b/c under a/b, so no row lacks a parent.
        for (qsizetype k = 0; k < parts.size(); ++k) {
            parent = prefix;
            prefix = k == 0 ? parts[0] : prefix + QLatin1Char('/') + parts[k];
            if (seen.contains(prefix))
                continue;
            seen.insert(prefix);
            if (k == 0)
                top.append(prefix);
            else
                children[parent].append(prefix);
        }
    }

    QList<LabelTreeRow> rows;
    rows.reserve(seen.size());
    // Explicit stack instead of recursion: names can nest deeply.
    struct Frame {
        QString path;
        int depth;
    };
    std::vector<Frame> stack;
    // Pushed in reverse, because the stack hands back the last one first.
    for (auto it = top.crbegin(); it != top.crend(); ++it)
        stack.push_back({*it, 0});
    while (!stack.empty()) {
        Frame f = std::move(stack.back());
        stack.pop_back();
        LabelTreeRow row;
        row.path = f.path;
        const qsizetype slash = f.path.lastIndexOf(QLatin1Char('/'));
        row.name = slash < 0 ? f.path : f.path.mid(slash + 1);
        row.depth = f.depth;
        if (auto at = labelAt.constFind(f.path); at != labelAt.constEnd())
            row.label = labels[*at];
        rows.append(std::move(row));
        const auto kids = children.constFind(f.path);
        if (kids != children.constEnd())
            for (auto it = kids->crbegin(); it != kids->crend(); ++it)
                stack.push_back({*it, f.depth + 1});
    }
    return rows;
}

} // namespace qb
