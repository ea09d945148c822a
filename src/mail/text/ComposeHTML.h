#pragma once

#include "mail/text/FormattedParagraph.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <optional>

namespace qb {

// The formatting in force at the editor's caret or over its selection.
struct RichTextFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    bool bulleted = false;
    bool numbered = false;

    // From the "format" object the compose editor page reports; a missing
    // key reads as false.
    static RichTextFormat fromEditorState(const QVariantMap &state);
    friend bool operator==(const RichTextFormat &, const RichTextFormat &) = default;
};

// A picture that was embedded as a data: address, to be sent as an inline
// attachment ("cid:" + contentID in the HTML).
struct InlinePicture {
    QUuid id;
    QString filename;
    QString mimeType;
    QByteArray data;
    QString contentID;
    friend bool operator==(const InlinePicture &, const InlinePicture &) = default;
};

// The sending side's text conversions. Pure; any thread.
namespace ComposeHTML {

QString htmlFromParagraphs(const QList<FormattedParagraph> &paragraphs);
QString plainTextFromParagraphs(const QList<FormattedParagraph> &paragraphs);
QString htmlFromPlainText(const QString &text);
// A received message's HTML as a fragment to quote or forward: document
// parts dropped, and made inert (no scripts, event handlers, script
// addresses, frames or forms) since it enters the scripted editor.
QString bodyFragmentOfHTML(const QString &html);
QString composeFontStack(const std::optional<QString> &fontName);
// The opening tag of the block that gives a sent body its font, size, line
// height and colour; the caller appends the body and "</div>".
QString wrappedInComposeStyle(const std::optional<QString> &fontName, int size);
QString unwrappedComposeStyle(const QString &html);

struct ExtractedPictures {
    QString html;
    QList<InlinePicture> pictures;
};
// Base64 data: pictures (PNG, JPEG, GIF, WebP, HEIC, TIFF) in src attributes
// become "cid:" references and inline pictures.
ExtractedPictures extractingDataPictures(const QString &html);

// What the link field's text links to: as typed when it has a scheme, a
// mail address as mailto:, anything else as https://.
std::optional<QString> linkAddressForTyped(const QString &typed);

} // namespace ComposeHTML

} // namespace qb
