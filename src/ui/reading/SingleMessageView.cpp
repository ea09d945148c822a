/*
 * Draws one message as a card: a header, a row of notices and a body in a single scroll area, with
 * a subject bar laid over its top. build() makes the whole column afresh and swaps it for the old
 * one, while patchHeader(), refreshNotices(), updateImages() and, for an HTML page,
 * followTextScale() change one part and leave the page standing. Changes of message, settings,
 * text size and appearance each lead to one of these paths. The make methods also point members
 * such as m_header, m_date and m_page at their new widgets, so updateImages() and fitDate() have
 * to run after them. m_building keeps a signal or event that arrives midway from starting a second
 * build.
 */
#include "ui/reading/SingleMessageView.h"

#include "platform/base/StartTask.h"
#include "settings/PreferencesStore.h"
#include "mail/store/ListState.h"
#include "mail/store/MailStore.h"
#include "mail/model/MailLabels.h"
#include "mail/store/GmailLabels.h"
#include "mail/text/MailHTML.h"
#include "mail/text/MessageDarkModes.h"
#include "mail/text/MessageTextSize.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/ElidedName.h"
#include "ui/reading/PriorityRow.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SmallLooks.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/KitFont.h"
#include "mail/text/MessageFacts.h"
#include "mail/text/MessageTranslation.h"
#include "mail/text/RemoteContentChoices.h"
#include "ui/labels/LabelChips.h"
#include "ui/reading/DetailNotices.h"
#include "ui/reading/DetailState.h"
#include "ui/reading/DetailSubjectBar.h"
#include "ui/reading/LoginCodePills.h"
#include "ui/reading/RecipientLine.h"
#include "ui/reading/PrintMessages.h"
#include "ui/reading/UnsubscribeButton.h"
#include "ui/reading/MeasuredMessagePage.h"
#include "ui/reading/PlainTextBodyView.h"
#include "ui/kit/SenderBadge.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QApplication>
#include <QScrollArea>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace qb {

// Null without a store, as makeHeader() makes the slot only with one. Each new header makes a new
// slot, so the result must not be kept across a redraw.
LoginCodePills *SingleMessageView::codePills() const
{
    return m_codePills ? m_codePills->pills() : nullptr;
}


namespace {

// The box has no parent here; the layout it is added to takes it over. `side` insets the line on
// the left and right, so that it can start where the text does.
QWidget *rule(int side)
{
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(side, 0, side, 0);
    auto *line = new Hairline(box);
    line->setFixedHeight(1);
    layout->addWidget(line);
    return box;
}

} // namespace

// The order of the members in the class matters: m_reading and makeTranslation() both read
// m_makers, which therefore has to be declared, and so initialized, before them.
SingleMessageView::SingleMessageView(MailStore *store, MailMessage message, SharedViewMakers makers, QWidget *parent)
    : QWidget(parent), m_store(store), m_message(std::move(message)), m_makers(std::move(makers)),
      m_reading(requiredReading(m_makers.get())), m_scroll(new ReadingScroll(this)),
      m_translation(makeTranslation())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setAutoFillBackground(true);
    // The signal is followed whichever message it concerns: updateImages() asks again for this one
    // and leaves the page alone when the answer is the same.
    connect(m_reading.remoteContent, &RemoteContentChoices::allowedChanged, this, [this] { updateImages(); });
    if (m_store && m_store->preferences())
        connect(m_store->preferences(), &PreferencesStore::settingChanged, this, [this](const QString &name) {
            // These settings go into the page's options or decide whether its images load, so the
            // card is made anew. Other names are ignored, which spares the page a reload.
            if (name == QLatin1String("loadsRemoteImages") || name == QLatin1String("imageSenders")
                || name == QLatin1String("remembersImageSenders") || name == QLatin1String("blocksTrackers")
                || name == QLatin1String("messagesInDarkMode"))
                build();
        });
    // View ▸ Bigger Text and its kin write the stored scale: the open
    // message takes it at once, where the reader was.
    if (m_store && m_store->preferences())
        connect(&m_store->preferences()->defaults(), &UserDefaults::valueChanged, this, [this](const QString &key) {
            if (key == QLatin1String(MessageTextSize::kDefaultsKey))
                followTextScale();
        });
    // The header's fonts are sized once, when they are made, so a new application text size needs
    // a full build and not just a new scale for the page.
    connect(&AppTextSize::current(), &AppTextSize::scaleChanged, this, [this] { build(); });
    // The body's facts (trackers, an unsubscribe link) may come in later.
    connect(m_reading.facts, &MessageFactsStore::arrived, this, [this] {
        // No id is checked here; refreshNotices() compares the facts with those on show and
        // returns when they are equal, so arrivals for other messages cost little.
        if (m_message->isBodyLoaded && m_message->html && !m_building)
            refreshNotices();
    });
    // The subject bar is built late, so that the first drawing does less.
    QTimer::singleShot(400, this, [this] { m_scroll->setMakesBar(true); });
    build();
}

SingleMessageView::~SingleMessageView() = default;

// Called from the constructor and again for each other message. The card is the parent, so the
// last translation goes with it.
MessageTranslation *SingleMessageView::makeTranslation()
{
    return new MessageTranslation(m_makers ? m_makers->translation : TranslationServices{}, this);
}

// Takes one of three ways: an equal message does nothing, a change outside the body (a star, say)
// patches the header, and anything else builds anew. A body that arrives flips isBodyLoaded, so it
// takes the last way and replaces the spinner.
void SingleMessageView::setMessage(const MailMessage &message)
{
    if (message == m_message)
        return;
    // Both comparisons need the old message, so they stand before the assignment to m_message.
    const bool another = message.id() != m_message.id();
    // What the body and its page are made of; anything else (read, starred,
    // labels, moved) only redraws the header around the page.
    const bool sameBody = !another && message->isBodyLoaded == m_message->isBodyLoaded
                          && message->html == m_message->html && message->body == m_message->body
                          && message->from->email == m_message->from->email;
    m_message = message;
    // A translation belongs to one message. The new one is made before build(), which hands it to
    // the page or text and to the subject bar.
    if (another) {
        m_scroll->setShowsBar(false);
        delete m_translation;
        m_translation = makeTranslation();
    }
    if (sameBody && m_area && !m_building) {
        patchHeader();
        return;
    }
    build();
}

// Swaps the header inside the standing column, so the page is not loaded again and the scroll
// position stays.
void SingleMessageView::patchHeader()
{
    m_building = true;
    if (m_header && m_column) {
        // makeHeader() repoints the subject, sender, date and code pill members, but m_header is
        // set here, so the old widget is kept aside to be removed.
        QWidget *old = m_header;
        m_header = makeHeader();
        m_column->layout()->replaceWidget(old, m_header);
        // Hidden at once so that two headers never show together, but deleted later, as the change
        // may have come from a click inside the old header.
        old->hide();
        old->deleteLater();
    }
    m_building = false;
    refreshNotices();
    if (m_bar)
        m_bar->setMessage(m_message);
    updateImages();
    // The new header's date label is still empty; fitDate() writes its text.
    fitDate();
}

// The choice for this one message comes first, then the settings for its sender. With neither a
// choice nor preferences the answer is no.
bool SingleMessageView::allowsImages() const
{
    if (m_reading.remoteContent->allows(m_message.id()))
        return true;
    PreferencesStore *prefs = m_store ? m_store->preferences() : nullptr;
    return prefs && prefs->loadsImages(m_message->from->email);
}

// Null while the body is a spinner or plain text, so callers have to check it.
MeasuredMessagePage *SingleMessageView::page() const { return m_page; }

// Asks isHidden() and not isVisible(): the banner counts as shown even while the card itself is
// not yet on screen.
bool SingleMessageView::showsImageBanner() const { return m_banner && !m_banner->isHidden(); }

QString SingleMessageView::subjectText() const { return m_subject ? m_subject->text() : QString(); }
QString SingleMessageView::senderText() const { return m_sender ? m_sender->text() : QString(); }
QString SingleMessageView::dateText() const { return m_date ? m_date->text() : QString(); }

void SingleMessageView::build()
{
    if (m_building)
        return;
    m_building = true;
    // Read before the old area goes. It is set back one turn of the event loop later, since the
    // new column must be laid out before its scroll bar has a range to accept the value.
    const int oldOffset = m_area ? m_area->verticalScrollBar()->value() : 0;
    // Empty when no page was shown, and the offset is then left unused.
    const QString oldID = m_page ? m_page->pageKey().messageID : QString();
    setGround(this, ChoiceColors::cardColor());
    // changeEvent() compares against this to tell a change of appearance from other palette
    // changes.
    m_builtIn = schemeOf(this);

    auto *area = new QScrollArea;
    // The column takes the viewport's width, so long lines wrap and the hidden horizontal scroll
    // bar is not missed.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    auto *column = new QWidget;
    column->setAutoFillBackground(false);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // makeBody() sets these three only for an HTML body. Cleared first, they cannot go on naming
    // widgets of the old column, which lives until its deferred deletion.
    m_page = nullptr;
    m_banner = nullptr;
    m_loadImages = nullptr;
    m_header = makeHeader();
    stack->addWidget(m_header);
    stack->addWidget(rule(44));
    m_noticesBox = makeNotices();
    stack->addWidget(m_noticesBox);
    stack->addWidget(makeBody());
    // m_column still names the old column here, so the maker is handed the widget called
    // "underMessage" from it, or null on the first build. Assigning m_column any earlier would
    // lose that widget.
    if (m_makers && m_makers->underMessage)
        if (QWidget *under = m_makers->underMessage(m_message, m_column ? m_column->findChild<QWidget *>("underMessage") : nullptr))
            stack->addWidget(under);
    // Takes up the spare height, so a short message stays at the top.
    stack->addStretch(1);
    area->setWidget(column);
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, m_scroll, [this](int y) {
        // The header's height changes as its text wraps, so its end is measured at each scroll,
        // before the offset is passed on. bottom() is the last row inside: a header at 0 that is
        // 180 high gives 179, and the 1 makes it 180.
        if (m_header)
            m_scroll->setHeaderEnd(m_header->geometry().bottom() + 1);
        m_scroll->offsetChanged(y);
    });

    // Keys handed to the card scroll its column, also once it is drawn again.
    const bool hadKeys = m_area && m_area->isAncestorOf(QApplication::focusWidget());
    setFocusProxy(area);
    if (m_area) {
        layout()->replaceWidget(m_area, area);
        // Before the old area leaves, which would hand the keyboard on down
        // the window's focus chain.
        if (hadKeys) {
            // The keyboard can only go to a widget that is shown, and a child added to a visible
            // parent is not shown until the layout gets to it.
            if (isVisible())
                area->show();
            area->setFocus(Qt::OtherFocusReason);
        }
        // Later: the change may come from a click inside the old area.
        m_area->setParent(nullptr);
        m_area->deleteLater();
    } else {
        layout()->addWidget(area);
    }
    m_area = area;
    m_column = column;
    // The bar follows the viewport, which is sized after this card.
    area->viewport()->installEventFilter(this);
    // The bar is made once and outlives the areas; later builds only give it the current message.
    if (!m_bar) {
        m_bar = new SubjectBar(m_store, *m_reading.facts, m_message, m_scroll, [this] { scrollToTop(); }, pictures(), this);
    } else {
        m_bar->setMessage(m_message);
    }
    // Passed on at every build, because setMessage() may have replaced the translation since the
    // last one.
    m_bar->setTranslation(m_translation);
    placeBar();
    // The same message drawn again keeps its place.
    if (!oldID.isEmpty() && oldID == m_message.id())
        QTimer::singleShot(0, area, [area, oldOffset] { area->verticalScrollBar()->setValue(oldOffset); });
    // makeBody() leaves the banner hidden; whether it shows is settled here, once the banner and
    // page exist.
    updateImages();
    fitDate();
    m_building = false;
}

// Besides returning the header, this points m_subject, m_sender, m_date and m_codePills at its new
// parts. The date stays empty until the caller runs fitDate().
QWidget *SingleMessageView::makeHeader()
{
    const double s = AppTextSize::current().scale();
    auto *header = new QWidget;
    auto *rows = new QVBoxLayout(header);
    rows->setContentsMargins(44, 30, 44, 22);
    rows->setSpacing(18);
    // What the pills and address lines say and search through.
    MailStore *store = m_store;
    StoreSignals *storeSignals = store ? &store->storeSignals() : nullptr;
    Notices *notices = store ? &store->notices() : nullptr;

    // A subject of nothing but spaces counts as missing too.
    const bool untitled = m_message->subject.trimmed().isEmpty();
    m_subject = plainKitLabel(untitled ? tr("(No Subject)") : m_message->subject, 22 * s, QFont::DemiBold,
                              untitled ? Palette::secondaryText : Palette::text, this);
    // A subject is the sender's text: anything in it that looks like markup is shown as typed, not
    // rendered.
    m_subject->setTextFormat(Qt::PlainText);
    m_subject->setWordWrap(true);
    m_subject->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *subjectRow = new QHBoxLayout;
    subjectRow->setSpacing(14);
    subjectRow->addWidget(m_subject, 1);
    // Cleared first, as without a store no slot is made and the old header's would remain.
    m_codePills = nullptr;
    if (m_store) {
        m_codePills = new LoginCodePillSlot(storeSignals, &store->newMail(), notices, m_message, 15, false, header);
        m_codePills->setContentsMargins(10, 0, 0, 0);
        subjectRow->addWidget(m_codePills, 0, Qt::AlignVCenter);
    }
    rows->addLayout(subjectRow);
    if (m_store) {
        // The program's own labels, then the Gmail labels, close under the subject.
        const QList<MailLabel> labels = m_store->labels().labelsOfMessage(m_message);
        if (!labels.isEmpty()) {
            auto *chips = new LabelChips(11, header);
            chips->setLabels(labels);
            // Takes 8 off the 18 between rows, which brings the chips up to about 10 under the
            // subject.
            rows->addSpacing(-8);
            rows->addWidget(chips);
        }
        const QList<MailFolder> gmail = m_store->gmailLabels().ofMessage(m_message);
        if (!gmail.isEmpty()) {
            auto *chips = new GmailLabelChips(11, header);
            chips->setLabels(gmail, m_store->gmailLabels().tints(gmail));
            rows->addSpacing(-8);
            rows->addWidget(chips);
        }
    }

    auto *senderRow = new QHBoxLayout;
    senderRow->setSpacing(12);
    SenderBadge::Look look;
    look.scheme = schemeOf(this);
    look.pictures = pictures();
    auto *badge = new SenderBadgeView(m_message->from, 36, look);
    senderRow->addWidget(badge, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    const MailAddress &from = m_message->from;
    // The name reads whole; the address pill gives way first.
    auto *nameRow = new PriorityRow(8);
    m_sender = new ElidedName(RecipientLine::displayName(from));
    {
        QFont f = m_sender->font();
        setKitPointSize(f, 13 * s);
        f.setWeight(QFont::DemiBold);
        m_sender->setFont(f);
        // The colour is resolved to a fixed value here and does not follow the palette, one reason
        // why a change of appearance needs a new build.
        m_sender->setStyleSheet(QStringLiteral("color:%1").arg(Palette::text.resolve(this).name()));
    }
    m_sender->setTextFormat(Qt::PlainText);
    m_sender->setTextInteractionFlags(Qt::TextSelectableByMouse);
    nameRow->addWidget(m_sender);
    if (!from.email.isEmpty())
        nameRow->addWidget(new AddressPill(storeSignals, notices, store ? &store->search() : nullptr, from, header));
    lines->addLayout(nameRow);
    //: The label before the addresses a message went to.
    lines->addWidget(new RecipientLine(storeSignals, notices, tr("To"), m_message->to, header));
    if (!m_message->cc.isEmpty())
        lines->addWidget(new RecipientLine(storeSignals, notices, tr("Cc"), m_message->cc, header));
    senderRow->addLayout(lines, 1);
    senderRow->addSpacing(12);
    m_date = plainKitLabel(QString(), 13 * s, QFont::Normal, Palette::secondaryText, this);
    // Only a placeholder; fitDate() sets the minimum to the width of the chosen text.
    m_date->setMinimumWidth(10);
    senderRow->addWidget(m_date, 0, Qt::AlignTop);
    // A maker may be absent or return null, and the row then simply ends with the date.
    if (m_makers && m_makers->headerButton)
        if (QWidget *button = m_makers->headerButton(m_message))
            senderRow->addWidget(button, 0, Qt::AlignTop);
    rows->addLayout(senderRow);
    if (!m_message->attachments.isEmpty() && m_makers && m_makers->attachments)
        if (QWidget *strip = m_makers->attachments(m_message))
            rows->addWidget(strip);
    return header;
}

// Gives one of three bodies: a spinner until the body is loaded, a page when there is HTML,
// otherwise plain text. Only the page sets m_page, m_banner and m_loadImages.
QWidget *SingleMessageView::makeBody()
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!m_message->isBodyLoaded) {
        auto *spinner = new Spinner(box);
        layout->addSpacing(80);
        layout->addWidget(spinner, 0, Qt::AlignHCenter);
        layout->addSpacing(80);
        return box;
    }
    if (m_message->html) {
        const double s = AppTextSize::current().scale();
        // Made for every HTML message, with or without remote images, so that updateImages() can
        // show or hide it later without touching the layout.
        m_banner = new QWidget(box);
        auto *bannerColumn = new QVBoxLayout(m_banner);
        bannerColumn->setContentsMargins(0, 0, 0, 0);
        bannerColumn->setSpacing(0);
        auto *row = new QHBoxLayout;
        row->setContentsMargins(44, 8, 44, 8);
        row->addWidget(plainKitLabel(tr("Remote images are hidden to protect your privacy."), 12 * s, QFont::Normal,
                                     Palette::secondaryText, this));
        row->addStretch(1);
        m_loadImages = new PillButton(tr("Load Images"), m_banner, false, ControlSize::small);
        const QString id = m_message.id();
        connect(m_loadImages, &QPushButton::clicked, this, [this, id] {
            if (m_store && m_store->preferences())
                m_store->preferences()->addImageSender(m_message->from->email);
            // The choice for this message is recorded whether or not there are preferences to
            // remember the sender in. The id is the one the banner was made for.
            m_reading.remoteContent->allow(id);
        });
        row->addWidget(m_loadImages);
        bannerColumn->addLayout(row);
        bannerColumn->addWidget(rule(44));
        m_banner->hide();
        layout->addWidget(m_banner);

        PreferencesStore *prefs = m_store ? m_store->preferences() : nullptr;
        MeasuredMessagePage::Options o;
        o.html = *m_message->html;
        // Without preferences trackers are blocked, as blockedTrackers() also assumes.
        o.blocksTrackers = prefs ? prefs->blocksTrackers() : true;
        o.allowsRemoteContent = allowsImages();
        o.darkens = schemeOf(this) == ColorScheme::dark;
        o.darkMode = m_reading.darkModes->effectiveMode(m_message.id());
        o.messageID = m_message.id();
        o.keeps = keepingOf(m_makers ? m_makers->keep : KeepFromMessage(), m_message.id());
        QPointer<MailStore> store = m_store;
        // The hook lives in the page's options and may run late, so it holds the store weakly and
        // does nothing once that is gone.
        o.painted = [store] {
            if (store)
                store->listState().logOpenTime(QStringLiteral("html painted"));
        };
        // The reader's scale for messages times the application's text size: 1.5 and 1.2 give 1.8.
        // followTextScale() has to use the same product, or the text would jump at the next build.
        o.textScale = (prefs ? MessageTextSize::scale(prefs->defaults()) : 1.0) * s;
        // The page's text nodes are what the translation reads and replaces.
        o.translation = m_translation;
        // Printing can be asked for after the card has gone; it then goes ahead without a parent
        // window.
        QPointer<SingleMessageView> self(this);
        o.prints = [self, store, id] {
            if (store)
                startTask(printMessagesOf({&store->bodies(), &store->storedMessages(), store->preferences(), &store->notices(),
                                        &store->storeSignals()},
                                       {id}, true, self ? self->window() : nullptr));
        };
        auto *pageBox = new QWidget(box);
        auto *pageLayout = new QVBoxLayout(pageBox);
        // The page's own 8-pixel margin brings its text in line with the header's 44.
        pageLayout->setContentsMargins(36, 8, 36, 16);
        m_page = new MeasuredMessagePage(o, pageBox);
        pageLayout->addWidget(m_page);
        layout->addWidget(pageBox);
        return box;
    }
    auto *textBox = new QWidget(box);
    auto *textLayout = new QVBoxLayout(textBox);
    textLayout->setContentsMargins(44, 24, 44, 24);
    PreferencesStore *prefs = m_store ? m_store->preferences() : nullptr;
    const double textScale = prefs ? MessageTextSize::scale(prefs->defaults()) : 1.0;
    if (m_message->body.isEmpty()) {
        QLabel *text = plainKitLabel(tr("This message has no text."), 15 * textScale, QFont::Normal,
                                     Palette::tertiaryText, this);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        textLayout->addWidget(text);
    } else {
        // Quotes behind their bars, addresses as links, as large as a page's
        // text; the translation reads and replaces its blocks, and its text
        // shows here until the user asks for the original.
        m_translation->connectText(m_message->body);
        const double size = 15 * textScale;
        // The lambda is copied into the connection below, so the view on show is held in shared
        // storage that both copies see. The inner QPointer turns null if that view is deleted
        // elsewhere.
        auto shown = std::make_shared<QPointer<QWidget>>();
        const auto show = [this, textLayout, textBox, size, shown] {
            if (*shown) {
                (*shown)->hide();
                (*shown)->deleteLater();
            }
            // The translated text if there is one, else the message's own. A fresh view replaces
            // the old one each time.
            auto *view = new PlainTextBodyView(m_translation->plainText().value_or(m_message->body), size, textBox);
            view->keeps = keepingOf(m_makers ? m_makers->keep : KeepFromMessage(), m_message.id());
            *shown = view;
            textLayout->addWidget(view);
        };
        show();
        // Tied to textBox, so the connection ends with this body and cannot add views to a layout
        // that a later build has discarded.
        connect(m_translation, &MessageTranslation::plainTextChanged, textBox, show);
    }
    layout->addWidget(textBox);
    return box;
}

// An HTML page takes the new scale through its options and stays loaded. Plain text has its size
// fixed when made, so that goes through build().
void SingleMessageView::followTextScale()
{
    if (m_building)
        return;
    if (m_page && m_message->html) {
        PreferencesStore *prefs = m_store ? m_store->preferences() : nullptr;
        // Starts from the page's own options, so everything but the scale stays as it was.
        MeasuredMessagePage::Options o = m_page->options();
        o.textScale = (prefs ? MessageTextSize::scale(prefs->defaults()) : 1.0) * AppTextSize::current().scale();
        m_page->update(o);
        return;
    }
    build();
}

// Brings the banner and the page in line with allowsImages(). It can be called at any time and as
// often as needed.
void SingleMessageView::updateImages()
{
    const bool allows = allowsImages();
    if (m_banner && m_message->html)
        m_banner->setVisible(!allows && MailHTML::loadsRemoteContent(*m_message->html));
    // The page is updated only when the permission really differs, since header and notice changes
    // also come through here.
    if (m_page && m_page->pageKey().allowsRemoteContent != allows) {
        // The page's other options (its Print…, its paint hook, the
        // translation) stay as the page was built with them.
        MeasuredMessagePage::Options o = m_page->options();
        o.allowsRemoteContent = allows;
        m_page->update(o);
    }
}

void SingleMessageView::fitDate()
{
    if (!m_date)
        return;
    const QDateTime when = m_message->date.toDateTime().toLocalTime();
    const QLocale locale;
    // Some locales' short time carries seconds; a date line never does.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // "HH:mm:ss" becomes "HH:mm"; formats without seconds stay as they are.
    timeFormat.remove(QStringLiteral(":ss"));
    const QString time = locale.toString(when.time(), timeFormat);
    const QString forms[] = {
        locale.toString(when.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ") + time,
        locale.toString(when.date(), QLocale::ShortFormat) + QStringLiteral(", ") + time,
        locale.toString(when.date(), QLocale::ShortFormat),
    };
    // The widest form that leaves the sender a third of the header and room
    // for the name, measured in the viewport (a scroll bar takes its share).
    const int full = (m_area ? m_area->viewport()->width() : width()) - 88 - 48;
    const int name = m_sender ? m_sender->sizeHint().width() + 60 : 0;
    // The 88 taken off the width is the header's two margins of 44, the 48 the badge of 36 and its
    // gap of 12. A viewport of 700 leaves 564; a name of 200 counts as 260, so the date gets
    // min(225, 304) = 225. With a name of 500 only 4 would be left, and the floor of 80 applies.
    const int room = std::max(80, std::min(full * 2 / 5, full - name));
    const QFontMetrics metrics(m_date->font());
    // The date without a time, the last form, is used even when it is wider than the room.
    QString chosen = forms[2];
    for (const QString &form : forms)
        if (metrics.horizontalAdvance(form) <= room) {
            chosen = form;
            break;
        }
    m_date->setText(chosen);
    // The address pill gives way first; the date is never cut.
    m_date->setMinimumWidth(metrics.horizontalAdvance(chosen) + 2);
}

void SingleMessageView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Building sets the card's own ground, so palette changes during it are ignored. The rebuild
    // waits for the event loop, so that no widgets are replaced while the event is still being
    // delivered.
    if (event->type() == QEvent::PaletteChange && !m_building) {
        // The appearance changed: colours and the page's darkening follow.
        if (schemeOf(this) != m_builtIn)
            QTimer::singleShot(0, this, [this] { build(); });
    }
}

void SingleMessageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitDate();
    placeBar();
}

// Catches viewport resizes that leave the card's size alone, such as a scroll bar coming or going.
// The event is passed on, so the area still handles it.
bool SingleMessageView::eventFilter(QObject *watched, QEvent *event)
{
    if (m_area && watched == m_area->viewport() && event->type() == QEvent::Resize) {
        placeBar();
        fitDate();
    }
    return QWidget::eventFilter(watched, event);
}

// The bar is in no layout, so it has to be placed by hand after each build and resize.
void SingleMessageView::placeBar()
{
    if (!m_bar || !m_area)
        return;
    // Over the top of the reading area, clear of its scroll bar.
    const QRect area = m_area->geometry();
    m_bar->setGeometry(area.x(), area.y(), m_area->viewport()->width(), SubjectBar::kHeight);
    // A new area is added after the bar and would otherwise lie on top of it.
    m_bar->raise();
}

void SingleMessageView::scrollToTop()
{
    if (!m_area)
        return;
    QScrollBar *bar = m_area->verticalScrollBar();
    if (MotionSettings::current().reducesAnimations()) {
        bar->setValue(0);
        return;
    }
    // The scroll bar owns the animation, so a rebuild during the move takes both away together.
    // With no start value set, it runs from the current position.
    auto *move = new QPropertyAnimation(bar, "value", bar);
    move->setDuration(300);
    move->setEasingCurve(QEasingCurve::OutCubic);
    move->setEndValue(0);
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

void SingleMessageView::refreshNotices()
{
    // Only the row: the page below stays as it is.
    if (!m_noticesBox || !m_column)
        return;
    // Compared with what makeNotices() last recorded, so the row is made again only when its
    // content would change.
    const auto trackersNow = blockedTrackers();
    const auto wayNow = unsubscribeOption(m_message, *m_reading.facts);
    if (trackersNow == m_shownTrackers && wayNow == m_shownWay)
        return;
    QWidget *old = m_noticesBox;
    m_noticesBox = makeNotices();
    m_column->layout()->replaceWidget(old, m_noticesBox);
    old->hide();
    old->deleteLater();
    if (m_bar)
        m_bar->refresh();
    updateImages();
}

// Empty when blocking is switched off and also while the facts are not there yet; in the second
// case their arrival leads back here through refreshNotices().
QList<TrackerShield::Blocked> SingleMessageView::blockedTrackers() const
{
    PreferencesStore *prefs = m_store ? m_store->preferences() : nullptr;
    if (prefs && !prefs->blocksTrackers())
        return {};
    const auto facts = m_reading.facts->facts(m_message.id(), m_message->isBodyLoaded, m_message->html);
    return facts ? facts->trackers : QList<TrackerShield::Blocked>();
}

QWidget *SingleMessageView::makeNotices()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Recorded along with the row they are drawn in. refreshNotices() relies on these two matching
    // what is on show, so a new row must always be made here.
    m_shownTrackers = blockedTrackers();
    m_shownWay = unsubscribeOption(m_message, *m_reading.facts);
    MailStore *store = m_store;
    m_notices = new MessageNotices(store ? &store->storeSignals() : nullptr, store ? &store->unsubscribes() : nullptr,
                                   store ? &store->directory() : nullptr, m_message, m_shownTrackers, m_shownWay,
                                   m_translation);
    auto *padded = new QWidget(box);
    auto *row = new QHBoxLayout(padded);
    row->setContentsMargins(44, 8, 44, 8);
    row->addWidget(m_notices);
    column->addWidget(padded);
    column->addWidget(rule(44));
    // A row with nothing to say is left out, rule and all. The box has no
    // parent yet: shown now it would open as a window of its own and take
    // the keyboard from this one; the layout shows it once it is placed.
    if (m_notices->isEmpty())
        box->hide();
    return box;
}

} // namespace qb
