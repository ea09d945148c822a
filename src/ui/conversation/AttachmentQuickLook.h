#pragma once

#include "mail/model/MailMessage.h"
#include "ui/conversation/AttachmentStrip.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QPdfDocument;

namespace qb {


// A quick look at a received attachment without leaving the app: pictures
// and PDFs are drawn here, text is shown as text (a script is read, never
// run). Anything else goes to the system's app for it only after the user
// said yes. The file is the store's own downloaded copy; nothing else is
// written. GUI thread.
class AttachmentQuickLook : public QWidget {
    Q_OBJECT
public:
    enum class Kind { picture, pdf, text, other };

    // Text files larger than this show their beginning only.
    static constexpr qint64 kLargestText = 2 * 1024 * 1024;
    // Pictures are decoded no larger than this on their longer side.
    static constexpr int kLargestPictureSide = 4096;

    // What the file can be shown as, judged by its bytes and then its
    // declared type and name.
    static Kind kindOf(const QString &path, const MailAttachment &attachment);

    // Shows the file in its quick look window (one per file, brought
    // forward when open); for a file of no shown kind asks, then opens it
    // in the system's app. None when nothing is shown.
    // What opens it elsewhere, and the question before it does, go through
    // `opening`.
    static AttachmentQuickLook *show(const QString &path, const MailAttachment &attachment, QWidget *parent,
                                     const ConversationMail &mail, const AttachmentOpening::Hooks &opening = {});

    Kind kind() const { return m_kind; }
    QString path() const { return m_path; }
    // What is shown (tests): the picture's size, the PDF's pages, the text.
    QSize pictureSize() const { return m_pictureSize; }
    int pageCount() const;
    QString text() const { return m_text; }
    bool isCut() const { return m_cut; }

private:
    AttachmentQuickLook(QString path, MailAttachment attachment, Kind kind, const ConversationMail &mail,
                        AttachmentOpening::Hooks opening);
    // False when the file could not be shown after all.
    bool build();
    void keyPressEvent(QKeyEvent *event) override;

    QString m_path;
    MailAttachment m_attachment;
    Kind m_kind;
    ConversationMail m_mail;
    AttachmentOpening::Hooks m_opening;
    QSize m_pictureSize;
    QPdfDocument *m_pdf = nullptr;
    QString m_text;
    bool m_cut = false;
};

} // namespace qb
