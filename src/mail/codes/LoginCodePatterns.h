#pragma once

#include <QString>

namespace qb::LoginCodePatterns {

// Sign-in, verification and confirmation words, in fifteen languages.
QString loginSignal();
// A phrase that announces the reader's code, or a code word and a colon.
QString yourCodePhrase();
// Promotional and transactional mail.
QString promoWords();
// The shapes of a code.
QString codeCandidate();
// The word "code" and its relatives.
QString codeWord();
// A code word, an optional "is" and punctuation ending the text before a candidate.
QString codeLabelBefore();
// A colon and opening quotes or brackets ending the text before a candidate.
QString colonBefore();
// Shopping words and money.
QString commerceContext();
// Labels of numbers that are not codes, ending the text before a candidate.
QString otherNumberLabel();
// Tags that end a line, and blocks that show nothing (comments, style, script, head, title).
QString lineEndingTags();
QString hiddenBlocks();
// A web address in plain text.
QString webAddress();
// An anchor: group 1 its href, group 2 its inner HTML.
QString anchorTag();
// Words in a link's address that mark sign-in or confirmation.
QString signInURLWord();
// Addresses that are never sign-in links.
QString linkVeto();
// A link text that begins like a sign-in or confirm button.
QString signInLinkText();
// A request to confirm an address or account.
QString confirmEmailPhrase();

} // namespace qb::LoginCodePatterns
