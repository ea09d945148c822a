#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace qb::MCPPDFText {

// What the helper prints: the page count, the text, and for a PDF without
// text, JPEG pictures of its first three pages.
struct Reading {
    qint64 pages = 0;
    QString text;
    std::optional<QList<QByteArray>> stills;
};

// The helper's work: opens the PDF and prints one compact JSON object, or
// nothing when it is no PDF. Returns what it would print (tests).
QByteArray run(const QString &path);
std::optional<Reading> decode(const QByteArray &json);

// Starts `executable --pdf-text <copy>` on a private copy of the bytes and
// waits at most `limit` for its answer; none on any failure.
QCoro::Task<std::optional<Reading>> read(QByteArray bytes, QString executable,
                                         std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

} // namespace qb::MCPPDFText
