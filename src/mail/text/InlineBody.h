#pragma once

// The readable parts of a message in the sender's order, and the one HTML
// body they make when text and HTML parts are mixed (a text part beside an
// HTML one in a multipart/mixed, a list footer after an alternative). The
// IMAP and Gmail sessions describe their part trees with these nodes, so
// that both choose and join the same parts. Pure functions, any thread.

#include <QList>
#include <QString>
#include <optional>

namespace qb {

// A node of a message's part tree, as much as choosing the readable parts needs.
struct InlineBodyNode {
    enum class Kind {
        nothing,   // a part that gives no readable text (an image, an empty text part)
        text,      // a text/plain part with text
        html,      // a text/html part with text
        multipart, // children in `children`
        message,   // an attached message: none of it is this message's text
    };
    Kind kind = Kind::nothing;
    QString mimeType;       // of a multipart, lower-cased ("multipart/alternative")
    QString start;          // a related group's "start" parameter, trimmed
    QString contentId;      // as written, trimmed ("<a@b>")
    qsizetype part = -1;    // the caller's number for a text or HTML part
    QList<InlineBodyNode> children;
};

// The text and HTML parts that make the body, in order: of alternatives the
// last that has HTML (the view shows HTML), else the last with text; of a
// related group its root; nothing from an attached message.
QList<const InlineBodyNode *> readableParts(const QList<InlineBodyNode> &roots);

// One readable part: its text, and whether it is HTML.
struct InlineBodyPart {
    bool html = false;
    QString text;
};

// The readable parts as one HTML body, the text parts escaped, linked and
// set as text; nothing unless non-blank text parts and HTML parts are mixed
// (then the HTML body alone holds everything).
std::optional<QString> joinedInlineBody(const QList<InlineBodyPart> &parts);

} // namespace qb
