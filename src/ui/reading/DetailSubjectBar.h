#pragma once

#include "mail/model/MailMessage.h"
#include "ui/kit/SenderBadge.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QGraphicsOpacityEffect;
class QLabel;
class QVariantAnimation;

namespace qb {

class MailStore;
class MessageFactsStore;
class MessageTranslation;
class ReadingScroll;
class TranslatePillView;
class UnsubscribeButton;

// The compact bar that fades in over a message once its header has scrolled
// away: sender, subject, date, the translate button and the way out of the list. A click brings
// the reader back to the top. It takes clicks only when nearly opaque.
class SubjectBar : public QWidget {
    Q_OBJECT
public:
    // The message's way out of its list is read from `facts`.
    SubjectBar(MailStore *store, MessageFactsStore &facts, const MailMessage &message, ReadingScroll *scroll,
               std::function<void()> up, SenderBadge::PictureSource pictures = {}, QWidget *parent = nullptr);

    static constexpr int kHeight = 40;
    static double contentOpacity(double progress);
    static double groundOpacity(double progress);
    // While the content is more than half visible.
    static bool takesClicks(double progress) { return progress > 0.8; }

    double progress() const { return m_progress; }
    void setProgress(double progress);
    void setMessage(const MailMessage &message);
    // The shown message's translation, for its icon-only translate button.
    void setTranslation(MessageTranslation *translation);
    TranslatePillView *translatePill() const { return m_pill; }
    // The message's way out of its list may have become known.
    void refresh() { build(); }
    QString senderText() const;
    QString subjectText() const;
    bool showsDivider() const;
    UnsubscribeButton *unsubscribeButton() const { return m_unsubscribe; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void follow();
    void build();

    QPointer<MailStore> m_store;
    MessageFactsStore &m_facts;
    MailMessage m_message;
    QPointer<ReadingScroll> m_scroll;
    std::function<void()> m_up;
    SenderBadge::PictureSource m_pictures;
    double m_progress = 0;
    QWidget *m_content = nullptr;
    QGraphicsOpacityEffect *m_fade = nullptr;
    QLabel *m_sender = nullptr;
    QLabel *m_subject = nullptr;
    QWidget *m_divider = nullptr;
    UnsubscribeButton *m_unsubscribe = nullptr;
    TranslatePillView *m_pill = nullptr;
    QPointer<MessageTranslation> m_translation;
    QVariantAnimation *m_animation = nullptr;
};

// A bar with only a Close button, as high as the message toolbar.
class CloseBar : public QWidget {
    Q_OBJECT
public:
    explicit CloseBar(std::function<void()> close, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace qb
