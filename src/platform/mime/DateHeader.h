#pragma once

// RFC 5322 dates in header fields. Pure functions, any thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <optional>

namespace qb::mime {

// Reads a Date header value (also the obsolete and sloppy forms mailers
// write); keeps the written offset. Nothing when it is no date at all.
std::optional<QDateTime> parseDateHeader(QByteArrayView value);

// "Wed, 16 Dec 2026 19:15:00 +0100" in the date's own offset.
QByteArray formatDateHeader(const QDateTime &when);

namespace detail {
// GMime's reading alone, without the quick path for the common form; for
// tests that hold the two to the same answers.
std::optional<QDateTime> parseDateHeaderWithGMime(QByteArrayView value);
} // namespace detail

} // namespace qb::mime
