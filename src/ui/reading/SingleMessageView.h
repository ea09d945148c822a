#pragma once

#include "mail/model/MailMessage.h"
#include "mail/model/MailUnsubscribe.h"
#include "mail/text/TrackerShield.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/SenderBadge.h"
#include "ui/window/ViewMakers.h"

#include <QPointer>
#include <functional>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace qb {

class LoginCodePills;
class LoginCodePillSlot;
class MailStore;
class MeasuredMessagePage;
class MessageNotices;
class MessageTranslation;
class ReadingScroll;
class SubjectBar;

// The card of one message: its header (subject, sender, recipients, date),
// the banner while remote images are held back, and its body as a page,
// plain text, or a spinner until the store delivers it. It follows the
// store: a changed message is drawn again, another message gets a new
// reading area from the top.
class SingleMessageView : public QWidget {
    Q_OBJECT
public:
    // The makers give what the application puts in the card: the quick
    // reply under the message, the attachment strip under the header (the
    // strip belongs to the conversation view's side) and a button after the
    // date (the screenshot button).
    SingleMessageView(MailStore *store, MailMessage message, SharedViewMakers makers = {}, QWidget *parent = nullptr);
    ~SingleMessageView() override;

    const MailMessage &message() const { return m_message; }
    QString messageID() const { return m_message.id(); }
    // Draws `message` when it differs from the one shown: another message
    // or another body makes the card anew; other changes (read, starred,
    // labels) redraw the header and leave the page as it is.
    void setMessage(const MailMessage &message);

    // Remote images may load: the sender is allowed by the settings, or
    // the user chose "Load Images" for this message in this run.
    bool allowsImages() const;
    bool showsImageBanner() const;
    QPushButton *loadImagesButton() const { return m_loadImages; }
    MeasuredMessagePage *page() const;
    ReadingScroll *scroll() const { return m_scroll; }
    QScrollArea *readingArea() const { return m_area; }
    SubjectBar *subjectBar() const { return m_bar; }
    MessageNotices *notices() const { return m_notices; }
    // The shown message's translation, over the makers' translator.
    MessageTranslation *translation() const { return m_translation; }
    // What the card shares with the other message views, from its makers.
    const ReadingServices &reading() const { return m_reading; }
    // Back to the top of the message (the subject bar's click).
    void scrollToTop();
    LoginCodePills *codePills() const;

    // The header's texts, as shown (tests).
    QString subjectText() const;
    QString senderText() const;
    QString dateText() const;

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void patchHeader();
    void followTextScale();
    void updateImages();
    void fitDate();
    QWidget *makeHeader();
    QWidget *makeBody();
    QWidget *makeNotices();
    void refreshNotices();
    QList<TrackerShield::Blocked> blockedTrackers() const;
    void placeBar();
    MessageTranslation *makeTranslation();

    QPointer<MailStore> m_store;
    MailMessage m_message;
    SharedViewMakers m_makers;
    const ReadingServices m_reading;
    // The makers' contact pictures, for the badges.
    SenderBadge::PictureSource pictures() const { return m_makers ? m_makers->contactPicture : SenderBadge::PictureSource(); }
    ReadingScroll *m_scroll;
    QScrollArea *m_area = nullptr;
    QWidget *m_column = nullptr;
    QWidget *m_header = nullptr;
    QLabel *m_subject = nullptr;
    QLabel *m_sender = nullptr;
    QLabel *m_date = nullptr;
    LoginCodePillSlot *m_codePills = nullptr;
    QWidget *m_banner = nullptr;
    QPushButton *m_loadImages = nullptr;
    QPointer<MeasuredMessagePage> m_page;
    MessageTranslation *m_translation;
    MessageNotices *m_notices = nullptr;
    QWidget *m_noticesBox = nullptr;
    QList<TrackerShield::Blocked> m_shownTrackers;
    std::optional<MailUnsubscribe> m_shownWay;
    SubjectBar *m_bar = nullptr;
    bool m_building = false;
    ColorScheme m_builtIn = ColorScheme::light;   // the appearance the card was last built in
};

} // namespace qb
