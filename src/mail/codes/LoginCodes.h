#pragma once

#include "mail/codes/LoginCode.h"

#include <QString>
#include <QStringView>
#include <QUrl>
#include <optional>

namespace qb {

// Recognises mail that carries a one-time login code, a magic sign-in link or
// an address-confirmation link, and picks out the code and the link. Regular
// expressions only, in fifteen languages, tuned to stay silent on
// promotional and order mail. Pure and safe from any thread; the patterns are
// built once.
//
// Received mail is hostile input: only the first part of a long body is read
// (a code or link stands near the top of such mail), and every search runs
// under a step limit, so no message costs more than a bounded time. The GUI
// keeps even that off its thread (LoginCodeScanner).
namespace LoginCodes {

// How much of each input is read, in UTF-16 units.
inline constexpr qsizetype subjectLimit = 2'000;
inline constexpr qsizetype textLimit = 65'536;
inline constexpr qsizetype htmlLimit = 262'144;
// The step limit of each search of these patterns.
inline constexpr int searchStepLimit = 100;

// The code and link of a message: from the plain text when it is given and
// not empty, else from the text of the HTML. Nothing found is no result,
// never an empty LoginCode.
std::optional<LoginCode> find(const QString &subject, const std::optional<QString> &text,
                              const std::optional<QString> &html);

// The cheap gate: whether the head (subject, a line break, the first 300
// characters of the body) can belong to sign-in mail at all.
bool looksLikeLoginMail(QStringView head);

// The best one-time code of the text, spaces removed; `subjectHasSignal`
// lowers the score a candidate needs.
std::optional<QString> findCode(const QString &text, bool subjectHasSignal);

// The text of an HTML body, one line per line-ending tag, for detection.
QString textFromHTML(const QString &html);

// Whether [start, end) is the whole of its line, spaces trimmed.
bool standsAlone(QStringView text, qsizetype start, qsizetype end);

// The best sign-in or confirm link: HTML anchors first, then the plain
// text's web addresses. Only http and https links with a host count.
std::optional<QUrl> findLink(const std::optional<QString> &text, const std::optional<QString> &html);

// Whether the head asks to confirm an address or account.
bool asksToConfirm(QStringView head);

} // namespace LoginCodes

} // namespace qb
