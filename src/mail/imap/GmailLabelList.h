#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// The labels a message's X-GM-LABELS give the list: those that do not begin
// with a backslash, plus the Important mailbox's path when the message
// carries \Important; each once, sorted by name (case ignored).
QStringList gmailLabelsForList(const QStringList &labels, const std::optional<QString> &importantPath);

} // namespace qb
