#pragma once

#include "mail/model/MailMessage.h"
#include "ui/conversation/ConversationMail.h"
#include "ui/web/MessageContextActions.h"

#include <QCoro/QCoroTask>
#include <QMimeData>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace qb {

class AttachmentDownload;
class AttachmentProgress;
struct ViewMakers;

// Opening attachments in other programs. Mail is a way in for strangers: a
// file that runs code when opened (a launcher, a script, a program, a file
// marked executable) is opened only after the user said yes to a warning.
namespace AttachmentOpening {

// Whether a file of this name, type or (when `path` is given) mode or
// content would run code when the desktop opens it.
bool isExecutable(const QString &fileName, const QString &mimeType, const QString &path = {});
// Whether the attachment is a message of its own (message/rfc822 or ".eml").
bool isAttachedMessage(const MailAttachment &attachment);

// The question before opening an executable file; true: open it.
using Asker = std::function<bool(QWidget *parent, const QString &fileName)>;
// Hands a file to the desktop; false when nothing opens it.
using Opener = std::function<bool(const QUrl &file)>;
// What the caller puts in place of the warning box and the desktop's
// opener; either left empty: those.
struct Hooks {
    Asker ask;
    Opener open;
    // The question before a file the quick look can't show goes to another
    // app; true: open it.
    Asker askWithoutPreview;
};
// The hooks the views' makers carry; none: empty.
Hooks hooksOf(const ViewMakers *makers);

// Opens a downloaded attachment file: asks first for executable ones; an
// attached message opens in its own window, or shows an error when it
// can't be read. The question names `shownName` when given (the file the
// user saw, where `attachment` names a copy of it). False when nothing was
// opened.
bool openFile(const QString &path, const MailAttachment &attachment, QWidget *parent, const ConversationMail &mail,
              const KeepFromMessage &keep = {}, const QString &shownName = {}, const Hooks &hooks = {});

} // namespace AttachmentOpening

// What a dragged attachment carries: its file, fetched only when the drop
// target asks for it (from the cache when it is there already).
class AttachmentDragData : public QMimeData {
    Q_OBJECT
public:
    AttachmentDragData(const ConversationMail &mail, MailAttachment attachment, QString messageID);
    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;
    // The name the file is offered under: without its extension when the
    // type already says it.
    QString suggestedName() const;
    // Whether the file was fetched (tests).
    bool wasFetched() const { return m_file.has_value(); }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    std::optional<QString> file() const;
    ConversationMail m_mail;
    MailAttachment m_attachment;
    QString m_messageID;
    mutable std::optional<QString> m_file;
};

// The attachments of a received message: photos as tiles, other files as
// chips; a click fetches the file and opens it, the menu also saves it.
// With `chipsOnly` the count line is left out and the rows follow `alignment`.
class AttachmentStrip : public QWidget {
    Q_OBJECT
public:
    // `keep` takes what is kept from an attached message's window; files
    // leave for other programs through `opening`.
    AttachmentStrip(const ConversationMail &mail, MailMessage message, bool chipsOnly, Qt::Alignment alignment,
                    KeepFromMessage keep = {}, AttachmentOpening::Hooks opening = {}, QWidget *parent = nullptr);

    static constexpr qint64 kLargestPhoto = 15'000'000;
    // Photos (tiles) and the rest (chips), in message order.
    static bool isTile(const MailAttachment &attachment);
    QStringList tileNames() const;
    QStringList chipNames() const;
    QString countText() const;

    // The click of a chip: an attached message opens in its own window,
    // anything else in Quick Look.
    QCoro::Task<void> activate(MailAttachment attachment);
    // Fetches the attachment and shows it in Quick Look (the click of a tile).
    QCoro::Task<void> quickLook(MailAttachment attachment);
    // Fetches the attachment and opens it in the system's app for it.
    QCoro::Task<void> open(MailAttachment attachment);
    // Fetches the attachment, asks where, and saves it.
    QCoro::Task<void> save(MailAttachment attachment);
    // Asks for a folder and saves every attachment there.
    QCoro::Task<void> saveAll();
    // Saves every attachment into `folder` under names not taken there; the
    // first failure stops and says so, what was written stays. True when all
    // were saved.
    QCoro::Task<bool> saveAllTo(QString folder);
    QPushButton *saveAllButton() const { return m_saveAll; }
    // Whether the tile or chip of this section shows its progress mark.
    bool showsProgress(const QString &section) const;

private:
    QWidget *makeChip(const MailAttachment &attachment);
    QWidget *makeTile(const MailAttachment &attachment);
    QCoro::Task<void> loadThumbnails();
    void showMenu(const MailAttachment &attachment, const QPoint &at);
    // The attachment's local file, fetched when missing; empty (and said) on failure.
    QCoro::Task<QString> withFile(MailAttachment attachment);
    // Shows or hides the progress mark of a section, following the store's
    // download for it when there is one.
    void setDownloading(const QString &section, bool downloading);

    ConversationMail m_mail;
    MailMessage m_message;
    bool m_chipsOnly;
    KeepFromMessage m_keep;
    AttachmentOpening::Hooks m_opening;
    QHash<QString, QLabel *> m_tiles;   // by section
    QPushButton *m_saveAll = nullptr;
    QSet<QString> m_downloading;
    // Per section: the mark, the icon it stands in for (chips), and the
    // download it follows, held while shown.
    struct Mark {
        QPointer<AttachmentProgress> progress;
        QPointer<QWidget> icon;
        std::shared_ptr<AttachmentDownload> download;
    };
    QHash<QString, Mark> m_marks;
};

} // namespace qb
