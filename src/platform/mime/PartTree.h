#pragma once

// The nesting of a message's parts, rebuilt from a flat part list.

#include "platform/mime/MimePart.h"

#include <QList>

namespace qb::mime {

// A part by its place in the flat list, with the parts it holds.
struct PartNode {
    qsizetype index = 0;
    QList<PartNode> children;
};

// The tree of a flat part list, from the sections: a part belongs to the
// nearest multipart (or enclosed message) before it whose section begins
// its own; the body of an enclosed message shares the message's section.
QList<PartNode> partTree(const QList<MimePart> &parts);

} // namespace qb::mime
