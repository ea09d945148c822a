#pragma once

#include "mail/model/MailLabel.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qb {

// One row of the label tree: labels nest by "/" in their names, and a parent
// that is only a prefix of other labels still gets a row (without a label).
struct LabelTreeRow {
    QString path;   // name parts from the top, joined by "/"; the row's identity
    QString name;   // the last part
    int depth = 0;
    std::optional<MailLabel> label;

    bool operator==(const LabelTreeRow &) const = default;
};

size_t qHash(const LabelTreeRow &row, size_t seed = 0);

// The parts of a label name: split at "/", each trimmed of spaces and tabs
// (line breaks stay), empty pieces dropped.
QStringList labelPathParts(const QString &name);
// The parts joined by "/".
QString labelPath(const QString &name);

// The rows in display order: depth first, siblings in the order their paths
// were first met in `labels` (the user's order). Not sorted.
QList<LabelTreeRow> labelTreeRows(const QList<MailLabel> &labels);

} // namespace qb
