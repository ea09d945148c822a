#pragma once

#include "mail/model/MailAddress.h"

#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace qb {

// The HTML page of a message's screenshot card: the header (subject, sender
// with picture, recipients, date, the application's mark), the message
// document in an inline frame, on the stage background. Pure.
namespace ScreenshotPage {

struct Parts {
    QString subject;
    MailAddress from;
    QList<MailAddress> to;
    QList<MailAddress> cc;
    QString date;
    std::optional<QString> avatar;   // an image URL (data:)
    std::optional<QString> icon;     // a PNG data: URL
    QString frame;                   // the message document
    bool isPlain = false;
    bool dark = false;
};

QString html(const Parts &parts);
// The message document for the frame from the HTML body (none or blank: the
// plain text's), and whether it may be recoloured for the dark look.
std::pair<QString, bool> frameDocument(const std::optional<QString> &html, const QString &text, bool blocksTrackers);

QString styleSheet();
// The stage background as a CSS value: the bundled JPEG as a data: URL,
// "none" when it cannot be read.
QString background();
// The block put at the head of every message document: the script policy
// and the page's own style element.
QString headBlock();
// One recipient line: "To:" or "Cc:" with the header forms.
QString recipientsRow(const QString &label, const QList<MailAddress> &addresses);

QString escaped(const QString &text);
QString escapedForAttribute(const QString &text);
// Where the head block goes: right after the first head tag (the head
// element only, never a header element), else in front.
QString insertingHeadBlock(const QString &document, const QString &block);

inline constexpr int kCardWidth = 720;
extern const QLatin1StringView kPolicy;

} // namespace ScreenshotPage

} // namespace qb
