/*
 * Walks part trees recursively to pick the leaves that make up a message's body, then joins their
 * texts into one HTML body if both kinds occur. The two steps are separate calls: readableParts
 * yields nodes, from which the caller builds the parts given to joinedInlineBody. Order is kept
 * throughout.
 */
#include "mail/text/InlineBody.h"

#include "mail/text/LinkedText.h"

#include <QStringList>

#include <algorithm>

namespace qb {

namespace {

using Kind = InlineBodyNode::Kind;
using Leaves = QList<const InlineBodyNode *>;

bool hasHTML(const Leaves &leaves)
{
    return std::any_of(leaves.cbegin(), leaves.cend(), [](const InlineBodyNode *n) { return n->kind == Kind::html; });
}

Leaves chosen(const InlineBodyNode &node)
{
    switch (node.kind) {
    case Kind::nothing:
    case Kind::message:
        return {};
    case Kind::text:
    case Kind::html:
        return {&node};
    case Kind::multipart:
        break;
    }
    if (node.mimeType == u"multipart/alternative") {
        Leaves best;
        for (const InlineBodyNode &child : node.children) {
            Leaves each = chosen(child);
            // A later child wins unless that would lose HTML: for text, html, text the HTML stays
            // chosen. A child that yields nothing, such as a picture placed last, replaces
            // nothing.
            if (hasHTML(each) || (!each.isEmpty() && !hasHTML(best)))
                best = std::move(each);
        }
        return best;
    }
    if (node.mimeType == u"multipart/related" && !node.children.isEmpty()) {
        // The first child is the root unless a content id equals the start parameter exactly,
        // angle brackets included. The other children give no text, even when they are text parts.
        const InlineBodyNode *root = &node.children.first();
        if (!node.start.isEmpty())
            for (const InlineBodyNode &child : node.children)
                if (child.contentId == node.start)
                    root = &child;
        return chosen(*root);
    }
    Leaves out;
    for (const InlineBodyNode &child : node.children)
        out += chosen(child);
    return out;
}

bool isBlankText(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; });
}

} // namespace

// The pointers lead into the caller's tree, so roots must outlive the result and stay unchanged
// while it is used.
QList<const InlineBodyNode *> readableParts(const QList<InlineBodyNode> &roots)
{
    Leaves out;
    for (const InlineBodyNode &root : roots)
        out += chosen(root);
    return out;
}

std::optional<QString> joinedInlineBody(const QList<InlineBodyPart> &parts)
{
    // Blank text parts do not count as text, so an HTML part beside an empty line is not joined.
    const bool anyText = std::any_of(parts.cbegin(), parts.cend(),
                                     [](const InlineBodyPart &p) { return !p.html && !isBlankText(p.text); });
    const bool anyHTML = std::any_of(parts.cbegin(), parts.cend(), [](const InlineBodyPart &p) { return p.html; });
    if (!anyText || !anyHTML)
        return std::nullopt;
    QStringList pieces;
    for (const InlineBodyPart &part : parts) {
        if (part.html) {
            pieces.append(part.text);
        } else if (!isBlankText(part.text)) {
            // Line ends become <br>; a carriage return left beside one would
            // break the line a second time.
            QString text = part.text;
            // The pairs go first: replacing single carriage returns before them would turn one
            // line end into two line feeds.
            text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            text.replace(u'\r', u'\n');
            pieces.append(QStringLiteral("<div style=\"white-space: pre-wrap\">") + linkifiedText(text).toHtml()
                          + QStringLiteral("</div>"));
        }
    }
    return pieces.join(u'\n');
}

} // namespace qb
