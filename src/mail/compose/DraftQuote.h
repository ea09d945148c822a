#pragma once

// What a reply or a forward carries of the message it answers, below the
// words written for it: the quote (or the forwarded text) as it goes, in
// the plain body and the HTML, its links, and a login code or sign-in link
// in it. A card that asks before such mail goes shows these, since the
// words written for it are only its top. Pure; any thread (a long or
// hostile quote is looked at off the GUI thread).

#include "mail/compose/TextLinks.h"
#include "mail/model/Draft.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

class MailMessage;

struct DraftQuote {
    // Who wrote the quoted message, as the reply's attribution or the
    // forward's header names them ("Bank <alerts@bank.example>").
    QString from;
    // The quoted part of the plain body, from its attribution or header on, as it goes.
    QString text;
    // Lines of the quoted message with something on them.
    qsizetype lines = 0;
    // The links in the quote, in its text or its HTML.
    TextLinks links;
    bool loginCode = false;
    bool signInLink = false;
    bool forwarded = false;

    // The quote of `draft` below `ownText` (the words written for it, with
    // which its body begins): from the reply's attribution, the forward's
    // header or the first quoted line on. None when it quotes nothing.
    static std::optional<DraftQuote> of(const Draft &draft, const QString &ownText);

    // "Quotes the message from Bank <alerts@bank.example> (42 lines, 3
    // links)"; "Forwards the message from …" for a forward.
    QString summary() const;
    // "It holds a login code and a sign-in link."; empty when it holds neither.
    QString warning() const;

    // The addresses (lower case) of the people on a message: its sender,
    // its reply-to, its recipients.
    static QSet<QString> peopleOn(const MailMessage &message);
    // The recipients' addresses (as written) that are neither among `people`
    // nor the user's own (`own`, lower case), each once.
    static QStringList outsiders(const QStringList &recipients, const QSet<QString> &people, const QSet<QString> &own);
    // "Goes to x@evil.example, who wasn't on the message it answers."
    static QString outsidersText(const QStringList &outsiders);

    bool operator==(const DraftQuote &) const = default;
};

} // namespace qb
