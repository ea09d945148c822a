#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace qb {

// Pictures a message carries as its own parts, put into its HTML as data:
// addresses so that the page loads nothing. What a part declares is not
// trusted: only bytes that are a picture of a kind a page shows as a
// picture go in, under the kind they are.
namespace InlinePictures {

// "image/png", "image/jpeg", "image/gif" or "image/webp" when the bytes are
// such a picture (read from the bytes, never from a name or a declared
// type); none for anything else, SVG included (it can carry scripts and
// loads of its own).
std::optional<QString> rasterType(const QByteArray &bytes);

// The bytes as a data: address of the type they are; none unless rasterType.
std::optional<QString> dataAddress(const QByteArray &bytes);

// `html` with each whole "cid:" reference to `contentID` (the scheme in any
// case, the id compared without case) replaced by `address`: "cid:a1" is
// not a part of "cid:a10" or "cid:a1.x".
QString replacingReferences(const QString &html, const QString &contentID, const QString &address);

} // namespace InlinePictures

} // namespace qb
