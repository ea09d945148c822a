/*
 * Builds the composer, in its own window or inline, and keeps it in step with a ComposeModel. What
 * is typed goes from the fields and the web editor into the model's draft, and the model's signals
 * bring changes back through the refresh methods; the header, the chips and the suggestions are
 * rebuilt only when they differ, so typing isn't disturbed. Sending, scheduling and saving first
 * read the editor's page through afterReading and then act on the draft. While a send is under
 * way, refreshSending greys the writing parts. The constructor makes the rows before it connects
 * signals and refreshes, since both need the widgets.
 */
#include "ui/compose/ComposeView.h"

#include "platform/base/RequiredService.h"
#include "platform/base/StartTask.h"
#include "ui/kit/FormChoice.h"
#include "mail/settings/SmartInboxSettings.h"
#include "ai/AITextHelpers.h"
#include "ai/ReplySuggestions.h"
#include "mail/store/StoredMessages.h"
#include "mail/text/TextAsync.h"

#include "settings/PreferencesStore.h"
#include "mail/compose/AnsweredMessage.h"
#include "mail/compose/ComposeBuilders.h"
#include "mail/compose/ComposeElsewhere.h"
#include "mail/compose/ComposeModel.h"
#include "mail/compose/DraftChecks.h"
#include "mail/model/LaterDates.h"
#include "mail/model/Localized.h"
#include "mail/smart/SmartChip.h"
#include "mail/store/DraftMaking.h"
#include "mail/store/SavedDrafts.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoredMessages.h"
#include "mail/store/WindowRequests.h"
#include "mail/store/WindowRequests.h"
#include "mail/store/SavedDrafts.h"
#include "mail/store/ScheduledSends.h"
#include "mail/store/SendQueue.h"
#include "ui/compose/AttachmentChipIcon.h"
#include "contacts/ContactBook.h"
#include "ui/compose/ComposeRules.h"
#include "ui/compose/OutgoingAttachmentPreviews.h"
#include "ui/compose/SendCountdown.h"
#include "ui/compose/editor/EditorWebView.h"
#include "ui/compose/editor/RichTextEditor.h"
#include "ui/compose/editor/RichTextEditorController.h"
#include "ui/compose/recipients/RecipientField.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/AttachPanel.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/GhostButton.h"
#include "ui/kit/GrowingTextView.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/QuickTip.h"
#include "ui/kit/Shortcuts.h"
#include "ui/kit/SmallIndicators.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/ToolButtons.h"
#include "ui/later/LaterTimeSheet.h"
#include "ui/kit/ErrorBanner.h"
#include "ui/kit/LaterChoices.h"
#include "ui/window/SchemeShortcuts.h"
#include "ui/kit/PlainText.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QMouseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <stdexcept>

namespace qb {

namespace {

// Read anew at each call. Icons made while the composer is built keep the scale of that moment,
// while the paint methods below follow the current one.
double scale() { return AppTextSize::current().scale(); }

// The kit's sizes are pixels at the text scale, as for every kit control
// in the composer (the address pills, the buttons).
QFont sized(QFont font, double points, QFont::Weight weight = QFont::Normal)
{
    // Only the point size comes from the kit's font; the family and the rest stay those of the
    // font passed in. The weight is set as well, so a caller that names none gets Normal even from
    // a bold font.
    font.setPointSizeF(kitFont(points).pointSizeF());
    font.setWeight(weight);
    return font;
}

QWidget *divider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setObjectName(QStringLiteral("composeDivider"));
    // A plain QWidget paints no background unless asked, so the line's colour would not show
    // without this. The colour is resolved once, here, against the parent.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, Palette::line.resolve(parent));
    line->setPalette(p);
    return line;
}

QLineEdit *plainField(QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    // Without a frame and with a see-through base, the field shows the composer's own ground and
    // looks like part of the header row.
    field->setFrame(false);
    field->setFont(sized(field->font(), 13));
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette p = field->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(p);
    return field;
}

// What a recipient field holds: its tokens and the address still being
// typed, which counts too (a half-typed address is kept with the draft).
QStringList entriesOf(const RecipientField *field)
{
    // The typed text comes last, after the finished tokens: tokens "ann" and "bob" with " car"
    // being typed give "ann", "bob", "car". setEntries and refreshHeader both compare a field with
    // the draft through this one reading; if they read it differently, each keystroke would look
    // like an outside change and refill the field.
    QStringList entries = field->tokens();
    const QString typed = field->text().trimmed();
    if (!typed.isEmpty())
        entries.append(typed);
    return entries;
}

// One chip of the attachment row: picture, name shortened in the middle,
// size, and a remove button; at most 280 wide.
class AttachmentChip : public QWidget {
public:
    // The chip keeps neither the attachment nor the callbacks: both callbacks are moved into the
    // button connections, and the picture, name and size are drawn from the attachment once. A
    // changed attachment therefore needs a new chip, which refreshAttachments makes.
    AttachmentChip(const OutgoingAttachment &a, std::function<void()> preview, std::function<void()> remove,
                   QWidget *parent)
        : QWidget(parent)
    {
        setMaximumWidth(280);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(5, 4, 10, 4);
        row->setSpacing(6);
        auto *open = new QPushButton(this);
        open->setFlat(true);
        open->setToolTip(localized("Quick Look"));
        open->setCursor(Qt::PointingHandCursor);
        open->setIcon(attachmentChipIcon(a, 22, Palette::text.resolve(parent), devicePixelRatioF()));
        open->setIconSize(QSize(22, 22));
        QFont f = sized(font(), 12);
        const QFontMetrics metrics(f);
        // The remove picture is 11 pixels at text scale 1 and grows with the text. Its button is 6
        // larger, so 17 at scale 1, and both numbers go into the sum for the name's room.
        const double side = 11 * scale();
        // What the 280 leave for the name: margins, picture, size, remove button and gaps.
        const int room = 280 - 5 - 10 - 22 - 6 - 6 - metrics.horizontalAdvance(Compose::sizeText(a)) - 6 - int(side) - 6;
        // At scale 1 with a size text 40 wide, the name gets 280 - 5 - 10 - 22 - 6 - 6 - 40 - 6 -
        // 11 - 6 = 168 pixels. The floor of 40 keeps a bit of the name when large text has eaten
        // the room. A change to the margins, the spacing or the icon sizes here has to go into
        // that sum too.
        open->setText(metrics.elidedText(a.filename, Qt::ElideMiddle, std::max(room, 40)));
        open->setFont(f);
        open->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; }"));
        connect(open, &QPushButton::clicked, this, std::move(preview));
        row->addWidget(open);
        auto *size = new QLabel(Compose::sizeText(a), this);
        size->setTextFormat(Qt::PlainText);
        size->setFont(f);
        QPalette sp = size->palette();
        sp.setColor(QPalette::WindowText, Palette::secondaryText.resolve(parent));
        size->setPalette(sp);
        row->addWidget(size);
        auto *remove_ = new QPushButton(this);
        remove_->setFlat(true);
        remove_->setToolTip(localized("Remove"));
        remove_->setAccessibleName(localized("Remove"));
        remove_->setIcon(IconSet::pixmap(IconSet::named("cancel-01"), QSizeF(side, side),
                                         Palette::secondaryText.resolve(parent), devicePixelRatioF()));
        remove_->setIconSize(QSize(int(side), int(side)));
        remove_->setFixedSize(int(side) + 6, int(side) + 6);
        remove_->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
        connect(remove_, &QPushButton::clicked, this, std::move(remove));
        row->addWidget(remove_);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(Palette::text.resolve(this), 0.08));
        // A radius of half the height makes the ends half circles whatever the height of the text.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};

// The card laid over the composer while files are dragged over it.
class DropOverlay : public QWidget {
public:
    // The overlay covers the whole composer, so mouse events are let through to the widgets
    // beneath it.
    explicit DropOverlay(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = accentTint();
        const QRectF area = QRectF(rect()).adjusted(8, 8, -8, -8);
        p.setBrush(withOpacity(accent, 0.08));
        QPen dashed(accent, 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Dash lengths count in pen widths: with a pen of 2 the dashes are 7 pixels long and the
        // gaps 5.
        dashed.setDashPattern({3.5, 2.5});
        p.setPen(dashed);
        // The pen is 2 wide and centred on its path, so moving the path in by 1 keeps the outer
        // edge of the dashes on the area's edge.
        p.drawRoundedRect(area.adjusted(1, 1, -1, -1), 12, 12);
        const QString title = localized("Drop to Attach");
        const QString detail = localized("Pictures dropped on the message go into it; other files are attached.");
        const QFont titleFont = sized(font(), 15, QFont::DemiBold);
        const QFont detailFont = sized(font(), 12);
        // The card is 40 wider than its text, so taking 40 off the area here keeps the card inside
        // it. A composer 520 wide has an area of 504, the text gets min(464, 360) = 360 and the
        // card is 400 wide.
        const int width = std::min(int(area.width()) - 40, 360);
        // Measures how high the detail text becomes once wrapped to that width; the 1000 is only a
        // height generous enough for it.
        const QRect detailBox = QFontMetrics(detailFont).boundingRect(QRect(0, 0, width, 1000),
                                                                    Qt::AlignHCenter | Qt::TextWordWrap, detail);
        const double icon = 26 * scale();
        // The same steps as the painting below: 20 of padding, icon, 8, title, 8, detail, 20 of
        // padding. A step changed in one place must be changed in the other, or the texts no
        // longer sit centred in the card.
        const double h = icon + 8 + QFontMetrics(titleFont).height() + 8 + detailBox.height() + 40;
        const QRectF card(area.center().x() - (width + 40) / 2.0, area.center().y() - h / 2, width + 40, h);
        p.setPen(Qt::NoPen);
        p.setBrush(ChoiceColors::cardColor().resolve(this));
        p.drawRoundedRect(card, 12, 12);
        double y = card.top() + 20;
        IconSet::paint(p, QRectF(card.center().x() - icon / 2, y, icon, icon), IconSet::named("attachment-02"), accent);
        y += icon + 8;
        p.setPen(Palette::text.resolve(this));
        p.setFont(titleFont);
        p.drawText(QRectF(card.left(), y, card.width(), QFontMetrics(titleFont).height()), Qt::AlignCenter, title);
        y += QFontMetrics(titleFont).height() + 8;
        p.setPen(Palette::secondaryText.resolve(this));
        p.setFont(detailFont);
        p.drawText(QRectF(card.left() + 20, y, width, detailBox.height()), Qt::AlignHCenter | Qt::TextWordWrap, detail);
    }
};

// The send control while a send is under way: the accent capsule with the
// countdown, the plane or the tick beside its words.
class SendStateButton : public QPushButton {
public:
    // The button has no text of its own: makeSendBar puts the icon stack and the label into it as
    // children. makeSendBar also fixes its height to the send button's, which replaces this
    // minimum of 34.
    explicit SendStateButton(QWidget *parent) : QPushButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(34);
    }

protected:
    // The base class is not called, so nothing of the style's button is drawn, only the capsule
    // behind the child widgets.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(accentTint());
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};

// The AI write box's Draft with AI button: a near-black capsule with the
// quill and its words in the AI gradient.
class DraftWithAIButton : public QPushButton {
public:
    explicit DraftWithAIButton(QWidget *parent) : QPushButton(localized("Draft with AI"), parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFont(sized(font(), 12, QFont::DemiBold));
    }
    QSize sizeHint() const override
    {
        const QFontMetrics m(font());
        return QSize(14 + int(13 * scale()) + 5 + m.horizontalAdvance(text()) + 14, std::max(30, m.height() + 12));
    }
    // The minimum equals the wish, so a layout short of room can't cut the words off.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The opacity covers both the capsule and the label image drawn at the end: 0.85 while
        // pressed, 0.45 when disabled. The label is painted by a painter of its own at full
        // strength, so it fades just once.
        p.setOpacity(isEnabled() ? (isDown() ? 0.85 : 1.0) : 0.45);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x11, 0x11, 0x11));
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        const double icon = 13 * scale();
        const QFontMetrics m(font());
        const double width = icon + 5 + m.horizontalAdvance(text());
        // Centres picture and words as one block, so they stay in the middle if the layout makes
        // the button wider than its hint.
        const double left = (this->width() - width) / 2;
        // The picture and the words in one layer, then the gradient over them.
        QImage label(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        // The image has the screen's physical pixels while the drawing below counts in the
        // widget's own units. Without the ratio the label would be drawn at the wrong size on a
        // scaled display.
        label.setDevicePixelRatio(devicePixelRatioF());
        label.fill(Qt::transparent);
        {
            QPainter l(&label);
            l.setRenderHint(QPainter::Antialiasing);
            IconSet::paint(l, QRectF(left, (height() - icon) / 2, icon, icon), IconSet::named("quill-write-01"), Qt::white);
            l.setFont(font());
            l.setPen(Qt::white);
            l.drawText(QRectF(left + icon + 5, 0, width, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
            // SourceIn keeps the gradient only where the image already has something, with that
            // thing's opacity, so the white picture and words turn into gradient ones. This needs
            // the transparent image: drawn straight onto the button, the opaque capsule would take
            // the gradient too.
            l.setCompositionMode(QPainter::CompositionMode_SourceIn);
            QLinearGradient g(left, 0, left + width, 0);
            // The colours are spread evenly: three of them sit at 0, 0.5 and 1. The divisor is the
            // count less one, so the list must hold at least two.
            const QList<QColor> &colors = GrammarShimmer::softColors();
            for (int i = 0; i < colors.size(); ++i)
                g.setColorAt(double(i) / (colors.size() - 1), colors[i]);
            l.fillRect(QRectF(rect()), g);
        }
        p.drawImage(QPointF(0, 0), label);
    }
};

// Addresses that are not local files are left out, so a link dragged from a browser gives an empty
// list and dropEvent attaches nothing.
QStringList droppedPaths(const QMimeData *data)
{
    QStringList paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

} // namespace

// The order matters. The editor's controller comes before the editor, makeFormattingBar makes
// m_attach and makeSendBar makes m_save for the shortcuts, and makeElsewhereRow sets m_elsewhere
// before its signal is connected. The model outlives neither its QPointers nor this view by any
// rule here, so callbacks handed to others hold weak pointers. The refreshes at the end bring each
// row to the model's present state.
ComposeView::ComposeView(ComposeModel *model, ComposerMail mail, PreferencesStore *preferences, Host host, QWidget *parent)
    : QWidget(parent), m_model(model), m_mail(std::move(mail)), m_preferences(preferences), m_host(std::move(host))
{
    setObjectName(QStringLiteral("ComposeView"));
    setAcceptDrops(true);
    // Only a composer with a window of its own sets a smallest size; inline, the host's layout
    // decides.
    if (!m_host.isInline)
        setMinimumSize(520, 420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(makeBackRow());
    QWidget *header = makeHeader();
    column->addWidget(header);
    m_formattingBar = makeFormattingBar();
    column->addWidget(m_formattingBar);
    column->addWidget(divider(this));
    m_suggestionRow = new QWidget(this);
    m_suggestionRow->setObjectName(QStringLiteral("composeSuggestions"));
    m_suggestionRow->setFixedHeight(34);
    auto *suggestionColumn = new QVBoxLayout(m_suggestionRow);
    suggestionColumn->setContentsMargins(0, 0, 0, 0);
    suggestionColumn->setSpacing(0);
    // refreshSuggestions finds this area by its type and replaces its content, so it has to stay
    // the one scroll area in the row. The row starts hidden and empty.
    auto *suggestionScroll = new QScrollArea(m_suggestionRow);
    suggestionScroll->setFrameShape(QFrame::NoFrame);
    suggestionScroll->setWidgetResizable(true);
    suggestionScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    suggestionScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    suggestionScroll->viewport()->setAutoFillBackground(false);
    suggestionColumn->addWidget(suggestionScroll, 1);
    suggestionColumn->addWidget(divider(m_suggestionRow));
    m_suggestionRow->hide();
    column->addWidget(m_suggestionRow);

    // What is typed is on this computer within a second or two.
    if (m_mail)
        model->keepWhileTyping(m_mail.compose);
    m_controller = new RichTextEditorController(this);
    RichTextEditor::Options options;
    options.initialHTML = model->initialHTML();
    // The same question decides whether the To field takes the focus in makeHeader, so exactly one
    // of the two asks for it.
    options.takesFocusOnLoad = !model->startsInRecipients();
    options.isDark = schemeOf(this) == ColorScheme::dark;
    // Without preferences there is no consent to read, so remote content stays blocked.
    options.blocksRemoteContent = !(m_preferences && m_preferences->loadsRemoteImages());
    const PreferencesStore::MessageFont font = PreferencesStore::sharedMessageFont();
    options.fontFamily = font.family;
    // The size is cut to a whole number: 13.5 becomes 13.
    options.fontSize = int(font.size);
    if (model->includesSignature())
        if (const auto account = signingAccount())
            options.signatureHTML = model->signatureHTML(*account);
    RichTextEditor::Handlers handlers;
    // The editor may call back when the model is already gone; the weak pointer then turns the
    // call into nothing.
    const QPointer<ComposeModel> weakModel = model;
    handlers.onChange = [weakModel](const QString &html, const QString &text) {
        if (weakModel)
            weakModel->editorChanged(html, text);
    };
    handlers.onDropFiles = [this](const QList<QUrl> &urls) { takeDroppedOnBody(urls); };
    if (m_host.tools.ai.stream)
        handlers.fixGrammar = [this](QString text) { return fixGrammar(std::move(text)); };
    handlers.onFixFailed = [weakModel](const QString &reason) {
        if (weakModel)
            weakModel->setError(reason);   // the failure's own words, as any failure of the composer
    };
    // Drags over the body are reported by the editor, drags over the rest of the composer by
    // dragEnterEvent. Each has its own flag, so that leaving one for the other does not hide the
    // card when both reports cross.
    handlers.onDragFiles = [this](bool over) {
        m_dragsOverBody = over;
        refreshDropOverlay();
    };
    handlers.onPaste = [this](const EditorPasted &pasted) { takePasted(pasted); };
    // Escape pressed in the body comes this way, elsewhere in the composer through the shortcut
    // below. Both end in requestClose.
    handlers.onEscape = [this] { requestClose(); };
    m_editor = new RichTextEditor(m_controller, options, handlers, this);
    // A click into the body while the send counts down takes it back, and
    // the writing goes on where it was.
    // Keys typed while it counts down go nowhere: the composer says why, once.
    m_editor->webView()->onKeyPress = [this](const QKeyEvent &key) {
        // Keys that write or delete count; those without text, such as the arrows, don't. No check
        // of the send is needed here, since tellWaiting does nothing outside the countdown.
        if (!key.text().isEmpty() || key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Delete)
            tellWaiting();
    };
    m_editor->webView()->onMousePress = [this] {
        const auto &s = m_model->sending();
        if (!m_mail || !s || s->stage != ComposeModel::Sending::Stage::counting)
            return;
        // The send may have moved on in spite of the call, so the model is asked again before the
        // focus goes back into the text.
        m_model->undoSend(m_mail.compose);
        if (!m_model->isSending())
            callEditor(QStringLiteral("focusWritten"), {});
    };
    // The editor has the only stretch in the column, so it takes the height the other rows leave
    // and gives it back when one of them appears.
    column->addWidget(m_editor, 1);

    m_attachments = new QScrollArea(this);
    m_attachments->setFrameShape(QFrame::NoFrame);
    m_attachments->setWidgetResizable(true);
    m_attachments->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for the chips and the scroll bar under them, a thin one in the
    // composer's own greys.
    m_attachments->setFixedHeight(56);
    m_attachments->horizontalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:horizontal { height: 6px; background: transparent; border: none; margin: 0 16px; }"
                       "QScrollBar::handle:horizontal { background: %1; border-radius: 3px; min-width: 24px; }"
                       "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }"
                       "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }")
            .arg(Palette::border.resolve(this).name()));
    m_attachments->viewport()->setAutoFillBackground(false);
    column->addWidget(m_attachments);

    m_error = new ErrorBanner(this);
    auto *errorRow = new QWidget(this);
    auto *errorLayout = new QHBoxLayout(errorRow);
    errorLayout->setContentsMargins(16, 4, 16, 4);
    errorLayout->addWidget(m_error);
    column->addWidget(errorRow);
    // The row around the banner is remembered as a property, because refreshError hides the row
    // and not just the banner: the row's margins would otherwise leave an empty strip.
    m_error->setProperty("composeRow", QVariant::fromValue<QObject *>(errorRow));
    column->addWidget(makeElsewhereRow());
    // A row apart from the error line, so the note about a waiting message and an error can show
    // together without replacing each other.
    m_waitingRow = new QWidget(this);
    m_waitingRow->setObjectName(QStringLiteral("waitingRow"));
    auto *waitingLayout = new QHBoxLayout(m_waitingRow);
    waitingLayout->setContentsMargins(16, 4, 16, 4);
    m_waitingLine = new ErrorBanner(m_waitingRow);
    // Closing the note must not take the keyboard away from where the user was writing.
    m_waitingLine->dismissButton()->setFocusPolicy(Qt::NoFocus);
    waitingLayout->addWidget(m_waitingLine);
    m_waitingRow->hide();
    column->addWidget(m_waitingRow);

    column->addWidget(divider(this));
    column->addWidget(makeAIBox());
    column->addWidget(makeSendBar());

    // The overlay is in no layout; showDropOverlay gives it the composer's size and raises it, and
    // resizeEvent keeps it fitting while it shows.
    m_dropOverlay = new DropOverlay(this);
    m_dropOverlay->hide();

    connect(m_controller, &RichTextEditorController::formatChanged, this, [this](const RichTextFormat &f) {
        // The order is that of the formats list in makeFormattingBar, since buttons are matched by
        // position. A format added in one place needs its entry in the other and a higher limit in
        // the loop.
        const bool on[] = {f.bold, f.italic, f.underline, f.strikethrough, f.bulleted, f.numbered};
        for (int i = 0; i < 6 && i < m_formatButtons.size(); ++i)
            m_formatButtons[i]->setOn(on[i]);
    });
    connect(m_editor, &RichTextEditor::loaded, this, [this](bool ok) {
        if (!ok)
            return;
        // The list is emptied before the calls are made, so a call that has to wait again joins a
        // new list and not the one being walked. The calls go out in the order they came. After a
        // failed load they stay queued.
        const auto waiting = std::exchange(m_waitingCalls, {});
        for (const auto &[function, arguments] : waiting)
            callEditor(function, arguments);
    });
    connect(model, &ComposeModel::editorCall, this, &ComposeView::callEditor);
    connect(model, &ComposeModel::pictureForEditor, this,
            [this](const QString &url) { callEditor(QStringLiteral("insertPicture"), {url}); });
    // Runs on each typed letter as well, because typing changes the draft. Whatever is called from
    // here must be cheap or stop early when its part did not change.
    connect(model, &ComposeModel::draftChanged, this, [this] {
        refreshHeader();
        refreshAttachments();
        refreshTracking();
        refreshReminder();
        refreshSignature();
        if (m_host.setTitle)
            m_host.setTitle(m_model->title());
    });
    connect(model, &ComposeModel::errorChanged, this, &ComposeView::refreshError);
    if (m_elsewhere)
        connect(m_elsewhere, &ComposeElsewhere::changed, this, &ComposeView::refreshElsewhere);
    connect(model, &ComposeModel::sendingChanged, this, &ComposeView::refreshSending);
    connect(model, &ComposeModel::showsBccChanged, this, &ComposeView::refreshHeader);
    connect(model, &ComposeModel::signatureChanged, this, &ComposeView::refreshSignature);
    connect(model, &ComposeModel::draftingChanged, this, &ComposeView::refreshAIBox);
    // Suggestions depend on the draft's kind, its account and the message it answers, so a changed
    // draft can show or hide their button.
    connect(model, &ComposeModel::draftChanged, this, &ComposeView::refreshAITools);
    if (m_host.tools.ai.stream)
        connect(&replySuggestions(), &ReplySuggestions::changed, this, &ComposeView::refreshSuggestions);
    // Only these two settings are followed while the composer is open. The scheme's keys and
    // whether the send button is split are read once while building, so a change to them shows in
    // the next composer.
    if (m_preferences)
        connect(m_preferences, &PreferencesStore::settingChanged, this, [this](const QString &name) {
            if (name == u"usesAI" || name == u"suggestsReplies") {
                refreshAITools();
                refreshAIBox();
            }
        });
    if (m_mail)
        connect(m_mail.compose.storeSignals, &StoreSignals::messagesTickChanged, this, &ComposeView::refreshAITools);
    // The saving itself disables only this button; during a send the whole tool group around it is
    // greyed by refreshSending.
    connect(model, &ComposeModel::savingChanged, this, [this] { m_save->setEnabled(!m_model->isSaving()); });
    connect(model, &ComposeModel::sentChanged, this, [this] {
        if (m_model->isSent() && m_host.close)
            m_host.close();
    });
    if (m_mail)
        connect(m_mail.compose.storeSignals, &StoreSignals::changed, this, [this](StoreSignals::Property p) {
            // Accounts alone decide the From choices and the signature, so the store's other
            // changes are passed over.
            if (p == StoreSignals::Property::accounts) {
                refreshFrom();
                refreshSignature();
            }
        });

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The key works only while the focus is inside this composer, so Escape elsewhere in the same
    // window leaves it alone.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &ComposeView::requestClose);
    auto *saveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    saveKey->setContext(Qt::WidgetWithChildrenShortcut);
    // The key clicks the button instead of calling the save: a disabled button ignores click(), so
    // the shortcut is off whenever the button is. The attach key works the same way.
    connect(saveKey, &QShortcut::activated, m_save, &QAbstractButton::click);
    auto *attachKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), this);
    attachKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(attachKey, &QShortcut::activated, m_attach, &QAbstractButton::click);
    // Send Later and Add or Remove Signature as the user's scheme binds them,
    // when the binding holds Ctrl (a bare key would be typed); neither while
    // a send is under way.
    const std::pair<ShortcutAction, void (ComposeView::*)()> keyed[] = {
        {ShortcutAction::sendLater, &ComposeView::chooseSendTime},
        {ShortcutAction::toggleSignature, &ComposeView::toggleSignature},
    };
    // An action is skipped when it has no binding, when the binding lacks Ctrl or when it can't be
    // written as a key sequence. The choice is made once, while the composer is built.
    for (const auto &[action, act] : keyed) {
        const auto bound = m_preferences ? schemeShortcut(action, *m_preferences) : std::nullopt;
        if (!bound || !(bound->modifiers & KeyShortcut::command))
            continue;
        const auto keys = keySequence(*bound);
        if (!keys)
            continue;
        auto *key = new QShortcut(*keys, this);
        key->setObjectName(action == ShortcutAction::sendLater ? QStringLiteral("sendLaterKey")
                                                               : QStringLiteral("toggleSignatureKey"));
        key->setContext(Qt::WidgetWithChildrenShortcut);
        // These keys don't go through a button, so the state of the send has to be checked here.
        connect(key, &QShortcut::activated, this, [this, act] {
            if (!m_model->isSending())
                (this->*act)();
        });
    }

    // The filter sees a press before the button does, so it also catches those a disabled button
    // would swallow. It goes on the tools, the formatting bar and the send button, the controls
    // refreshSending greys.
    for (QAbstractButton *button : findChildren<QAbstractButton *>())
        if (m_tools->isAncestorOf(button) || m_formattingBar->isAncestorOf(button) || button == m_sendButton)
            button->installEventFilter(this);
    // Nothing was connected while the rows were built, so each part is brought up to date once by
    // hand. The AI box is missing here because makeAIBox refreshes it at its end.
    refreshHeader();
    refreshAttachments();
    refreshError();
    refreshElsewhere();
    refreshSending();
    refreshTracking();
    refreshReminder();
    refreshSignature();
    refreshAITools();
}

ComposeView::~ComposeView() = default;

// ---- back to the assistant ----

QWidget *ComposeView::makeBackRow()
{
    m_backRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_backRow);
    row->setContentsMargins(14, 10, 14, 0);
    auto *back = new PillButton(localized("Back to QuillAI"), m_backRow, false, ControlSize::small);
    const double side = 13 * scale();
    back->setIcon(IconSet::pixmap(IconSet::named("arrow-left-01"), QSizeF(side, side), Palette::text.resolve(this),
                                  devicePixelRatioF()));
    back->setIconSize(QSize(int(side), int(side)));
    back->setFont(sized(back->font(), 12, QFont::Medium));
    connect(back, &QAbstractButton::clicked, this, [this] {
        if (m_host.backToAssistant)
            m_host.backToAssistant();
    });
    row->addWidget(back);
    row->addStretch(1);
    // Stays hidden until showEvent asks the host whether the way back still holds.
    m_backRow->hide();
    return m_backRow;
}

void ComposeView::refreshBackRow()
{
    // Only inside the main window, and only while the assistant's link holds.
    m_backRow->setVisible(m_host.isInline && m_host.backToAssistant && m_host.fromAssistant && m_host.fromAssistant());
}

// The assistant's link can end while the composer is hidden, so the row is decided again at each
// showing.
void ComposeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshBackRow();
}

// Installed on the whole application by makeFormattingBar, so it runs for events of other windows
// too. Whatever is not meant for this composer must fall through to the base class at the end, or
// other widgets would lose their events.
bool ComposeView::eventFilter(QObject *watched, QEvent *event)
{
    // A disabled button takes its presses and does nothing: one greyed by
    // the countdown says why.
    if (event->type() == QEvent::MouseButtonPress)
        if (const auto *button = qobject_cast<QAbstractButton *>(watched); button && !button->isEnabled())
            tellWaiting();
    // Qt sends ShortcutOverride first to ask whether the focused widget wants the key. Accepting
    // it stops the window's own shortcuts, and the key then arrives as a KeyPress. Both have to be
    // taken: the first to win the key, the second to act on it.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const auto *w = qobject_cast<QWidget *>(watched);
        // The keypad flag says only where the key sits, so it is removed before the exact
        // comparison of modifiers.
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        // Ctrl+K adds a link; Ctrl+Shift+A attaches, though the body's editor
        // reads it as "deselect".
        std::function<void()> act;
        if (key->key() == Qt::Key_K && mods == Qt::ControlModifier)
            act = [this] { addLink(); };
        else if (key->key() == Qt::Key_A && mods == (Qt::ControlModifier | Qt::ShiftModifier))
            act = [attach = QPointer<QAbstractButton>(m_attach)] {
                if (attach)
                    attach->click();
            };
        // Only a widget inside this visible composer counts, so the same keys keep their meaning
        // in the rest of the application.
        if (act && w && isAncestorOf(w) && isVisible()) {
            // The field being typed in takes its key before the window's commands.
            event->accept();
            // The action runs on KeyPress alone, so once per press, and only after the event has
            // been delivered: addLink opens a dialog with an event loop of its own, which must not
            // run inside the filter. A queued call is dropped if the composer is gone by then.
            if (event->type() == QEvent::KeyPress)
                QMetaObject::invokeMethod(this, std::move(act), Qt::QueuedConnection);
            return true;
        }
    }
    if (watched == m_subject && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // With Shift, Ctrl or Alt held the key is left to Qt, so going back from the subject works
        // as in other forms.
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
            m_editor->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- header ----

QWidget *ComposeView::makeHeader()
{
    auto *box = new QWidget(this);
    m_header = box;
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(16, 4, 16, 0);
    rows->setSpacing(0);
    QList<QLabel *> labels;
    // Builds one labelled row with its divider and returns the widget around both. That widget is
    // what gets hidden for Cc and Bcc, so the divider goes with its row. The label is kept in the
    // list because its width is settled only after the last row.
    const auto row = [&](const QString &name, QWidget *content, QWidget *extra = nullptr) {
        auto *holder = new QWidget(box);
        auto *v = new QVBoxLayout(holder);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        auto *line = new QHBoxLayout;
        line->setContentsMargins(0, 7, 0, 7);
        line->setSpacing(8);
        auto *label = new QLabel(name, holder);
        label->setTextFormat(Qt::PlainText);
        label->setFont(sized(label->font(), 13));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QPalette lp = label->palette();
        lp.setColor(QPalette::WindowText, Palette::secondaryText.resolve(this));
        label->setPalette(lp);
        labels.append(label);
        line->addWidget(label);
        line->addWidget(content, 1);
        if (extra)
            line->addWidget(extra);
        v->addLayout(line);
        v->addWidget(divider(holder));
        rows->addWidget(holder);
        return holder;
    };

    auto *from = new QWidget(box);
    auto *fromLine = new QHBoxLayout(from);
    fromLine->setContentsMargins(0, 0, 0, 0);
    // Picker and plain text are both made; refreshFrom shows the picker for two or more senders,
    // the text for exactly one and neither when there is none.
    m_from = new FormChoice(from);
    m_from->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_fromText = new QLabel(from);
    m_fromText->setTextFormat(Qt::PlainText);
    m_fromText->setFont(sized(m_fromText->font(), 13));
    fromLine->addWidget(m_from);
    fromLine->addWidget(m_fromText);
    fromLine->addStretch(1);
    m_otherAddress = new QPushButton(localized("Other address…"), from);
    m_otherAddress->setFlat(true);
    m_otherAddress->setFont(sized(m_otherAddress->font(), 12));
    m_otherAddress->setToolTip(localized("Add another address this account sends from"));
    connect(m_otherAddress, &QPushButton::clicked, this, [this] {
        if (m_mail && !m_model->draft().accountID.isEmpty())
            m_mail.requests->requestEditAccount(m_model->draft().accountID);
    });
    fromLine->addWidget(m_otherAddress);
    // The activated signal comes only from a choice made by the user, so setting the index in
    // refreshFrom does not count as choosing.
    connect(m_from, &QComboBox::activated, this, [this](int index) { chooseSender(m_from->itemData(index).toString()); });
    row(localized("From"), from);

    m_to = makeRecipientField(&Draft::to, m_model->startsInRecipients(), box);
    m_ccBcc = new QPushButton(localized("Cc/Bcc"), box);
    m_ccBcc->setFlat(true);
    m_ccBcc->setFont(sized(m_ccBcc->font(), 12));
    // Out of the Tab order: Tab from To goes on to the subject, where a
    // space typed would have pressed this and lost the word before it.
    m_ccBcc->setFocusPolicy(Qt::NoFocus);
    // Despite its name the flag opens the Cc row as well, see showsCcRows. It is set first so that
    // the Cc field is on show when it is given the focus.
    connect(m_ccBcc, &QPushButton::clicked, this, [this] {
        m_model->setShowsBcc(true);
        m_cc->setFocus(Qt::OtherFocusReason);
    });
    row(localized("To"), m_to, m_ccBcc);
    m_cc = makeRecipientField(&Draft::cc, false, box);
    m_ccRow = row(localized("Cc"), m_cc);
    m_bcc = makeRecipientField(&Draft::bcc, false, box);
    m_bccRow = row(localized("Bcc"), m_bcc);
    m_subject = plainField(box);
    m_subject->setObjectName(QStringLiteral("composeSubject"));
    // Tab from the subject goes on into the message, past the formatting bar.
    m_subject->installEventFilter(this);
    row(localized("Subject"), m_subject);

    // Every label as wide as the widest, at least 56.
    int width = 56;
    for (QLabel *l : labels)
        width = std::max(width, l->sizeHint().width());
    // A second pass, since the widest label is known only after the first. Labels 38, 22 and 50
    // wide all get 56; one of 70 among them makes them all 70, and so the fields start at the same
    // edge.
    for (QLabel *l : labels)
        l->setFixedWidth(width);

    // textEdited comes from the user's typing only, so the setText in refreshHeader does not
    // return as a change of the draft.
    connect(m_subject, &QLineEdit::textEdited, this, [this](const QString &t) {
        Draft d = m_model->draft();
        d.subject = t;
        m_model->setDraft(d);
    });
    return box;
}

// One builder for To, Cc and Bcc: the pointer to member says which list of the draft the field
// fills. The contact book is held weakly, and once it is gone the field simply gets no
// suggestions.
RecipientField *ComposeView::makeRecipientField(QStringList Draft::*field, bool takesFocus, QWidget *parent)
{
    const QPointer<ContactBook> book = m_host.tools.contacts;
    const auto suggestions = [book](const QString &typed) { return book ? book->suggestions(typed) : QStringList(); };
    auto *f = new RecipientField(suggestions, takesFocus, dynamicGrey(0x3A, 0xF3), parent);
    connect(f, &RecipientField::tokensChanged, this, [this, field, f] { setEntries(field, f); });
    // The text signal is needed beside the token signal because a half-typed address counts as an
    // entry. It also fires for changes made by code, which is why setEntries looks at
    // m_refreshing.
    connect(f->textField(), &QLineEdit::textChanged, this, [this, field, f] { setEntries(field, f); });
    return f;
}

void ComposeView::setEntries(QStringList Draft::*field, RecipientField *from)
{
    // Entries are parsed only when the draft is checked for sending or saved.
    if (m_refreshing)
        return;
    // Making a token out of typed text can change tokens and text one after the other while the
    // entries stay the same. Equal entries stop here, which also ends the circle from draft to
    // header to field and back.
    const QStringList entries = entriesOf(from);
    Draft d = m_model->draft();
    if (d.*field == entries)
        return;
    d.*field = entries;
    m_model->setDraft(d);
}

void ComposeView::refreshHeader()
{
    const Draft &d = m_model->draft();
    // A field is set only when the draft changed other than through it.
    const auto sync = [this](RecipientField *field, const QStringList &entries) {
        // An equal field is left alone. While the user types, the draft already holds what the
        // field shows, and setting it again would turn the half-typed address into a token under
        // the cursor.
        if (entriesOf(field) == entries)
            return;
        // clear() and setTokens() each signal a change. Without the flag the half-emptied field
        // would be read by setEntries and written back, and entries of the draft would be lost.
        m_refreshing = true;
        field->textField()->clear();
        field->setTokens(entries);
        m_refreshing = false;
    };
    sync(m_to, d.to);
    sync(m_cc, d.cc);
    sync(m_bcc, d.bcc);
    // Compared first because setting the text moves the cursor, which would jump on each typed
    // letter.
    if (m_subject->text() != d.subject) {
        m_subject->setText(d.subject);
        // A long subject set from outside shows its beginning.
        if (!m_subject->hasFocus())
            m_subject->setCursorPosition(0);
    }
    const bool rows = showsCcRows();
    m_ccRow->setVisible(rows);
    m_bccRow->setVisible(rows);
    m_ccBcc->setVisible(!rows);
    refreshFrom();
}

// One answer for both rows: a filled Cc opens Bcc too. When Cc is emptied, both close again unless
// the model's flag was set.
bool ComposeView::showsCcRows() const { return m_model->showsBcc() || !m_model->draft().cc.isEmpty(); }

void ComposeView::refreshFrom()
{
    const Draft &d = m_model->draft();
    // Without a store there are no accounts to choose from; the senders are then worked out from
    // the draft alone.
    const QList<MailAccount> accounts = m_mail ? m_mail.compose.directory->accounts() : QList<MailAccount>{};
    const QList<Compose::Sender> senders = Compose::senders(accounts, d);
    const std::optional<MailAccount> account = m_mail ? m_mail.compose.directory->account(d.accountID) : std::nullopt;
    const QString current = Compose::senderID(d, account);
    m_otherAddress->setEnabled(!d.accountID.isEmpty());
    m_from->setVisible(senders.size() >= 2);
    m_fromText->setVisible(senders.size() == 1);
    if (senders.size() == 1)
        m_fromText->setText(Compose::headerText(senders.first().address));
    if (senders.size() < 2)
        return;
    // Typing changes the draft as well: the picker is filled again only
    // when its choices or the chosen one changed.
    QStringList shown{d.accountID.isEmpty() ? QString() : QStringLiteral("-"), current};
    // The list is a key for what the picker shows: whether the "Choose an account…" line is there,
    // the chosen sender, then id and text of each sender. If any of them differs from last time,
    // the picker is filled again.
    for (const Compose::Sender &s : senders)
        shown << s.id() << Compose::headerText(s.address);
    if (shown == m_fromShown && m_from->count() > 0)
        return;
    m_fromShown = shown;
    m_refreshing = true;
    m_from->clear();
    // The line asking for a choice is there only while the draft has no account. Once one is
    // chosen, the next refill leaves it out.
    if (d.accountID.isEmpty())
        m_from->addItem(localized("Choose an account…"), QString());
    for (const Compose::Sender &s : senders)
        m_from->addItem(Compose::headerText(s.address), s.id());
    // findData gives -1 when the chosen sender is not in the list; the first line is shown then,
    // not an empty picker.
    m_from->setCurrentIndex(std::max(0, m_from->findData(current)));
    // The picker grows to its longest address as the list changes.
    m_from->updateGeometry();
    m_refreshing = false;
}

void ComposeView::chooseSender(const QString &senderID)
{
    if (m_refreshing || !m_mail)
        return;
    // The old draft is kept until the end, because the model needs to know whose signature the
    // text carries now as well as whose comes next.
    const Draft before = m_model->draft();
    // The senders are worked out again, since the accounts may have changed after the picker was
    // filled. An id that is no longer among them changes nothing.
    const QList<Compose::Sender> senders = Compose::senders(m_mail.compose.directory->accounts(), before);
    const auto it = std::find_if(senders.begin(), senders.end(), [&](const Compose::Sender &s) { return s.id() == senderID; });
    if (it == senders.end())
        return;
    const auto account = m_mail.compose.directory->account(it->accountID);
    if (!account)
        return;
    Draft d = before;
    d.accountID = it->accountID;
    // The account's own address is stored as no sender at all, and only a different address is
    // written into the draft. The comparison ignores case, so the same address in other letters
    // still counts as the account's own.
    if (it->address.email.compare(account->address, Qt::CaseInsensitive) == 0) {
        d.from.reset();
    } else {
        MailAddress a = it->address;
        // A name that only repeats the address is dropped, so the message does not name the sender
        // twice.
        if (a.name == a.email)
            a.name.clear();
        d.from = a;
    }
    std::optional<MailAccount> previous = m_mail.compose.directory->account(before.accountID);
    if (previous)
        previous = previous->withAliasSignature(before.from);
    // The model hears of the change while its draft still has the old sender. Both sides are given
    // with the signature of the address in use, so a switch between two addresses of one account
    // is handled like a switch of accounts. With the old account gone, previous is empty.
    m_model->accountChanged(previous, account->withAliasSignature(d.from));
    m_model->setDraft(d);
}

// ---- formatting bar ----

QWidget *ComposeView::makeFormattingBar()
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 3, 12, 3);
    row->setSpacing(2);
    struct Format {
        QString text;
        HugeIcon icon;
        QString command;
        std::optional<QKeySequence> key;
    };
    // Buttons are later switched on and off by position, so this order is shared with the format
    // handler in the constructor. The fifth entry, index 4, starts the lists and gets the
    // separator before it.
    const QList<Format> formats = {
        {localized("Bold (Ctrl+B)"), HugeIcon::textBold, QStringLiteral("bold"), QKeySequence(Qt::CTRL | Qt::Key_B)},
        {localized("Italic (Ctrl+I)"), HugeIcon::textItalic, QStringLiteral("italic"), QKeySequence(Qt::CTRL | Qt::Key_I)},
        {localized("Underline (Ctrl+U)"), HugeIcon::textUnderline, QStringLiteral("underline"),
         QKeySequence(Qt::CTRL | Qt::Key_U)},
        {localized("Strikethrough"), HugeIcon::textStrikethrough, QStringLiteral("strikeThrough"), std::nullopt},
        {localized("Bulleted List"), HugeIcon::listBullet, QStringLiteral("insertUnorderedList"), std::nullopt},
        {localized("Numbered List"), HugeIcon::listNumber, QStringLiteral("insertOrderedList"), std::nullopt},
    };
    const auto separator = [&] {
        auto *line = new QWidget(bar);
        line->setFixedSize(1, 14);
        line->setAutoFillBackground(true);
        QPalette p = line->palette();
        p.setColor(QPalette::Window, Palette::line.resolve(this));
        line->setPalette(p);
        row->addSpacing(4);
        row->addWidget(line);
        row->addSpacing(4);
    };
    for (int i = 0; i < formats.size(); ++i) {
        const Format &f = formats[i];
        if (i == 4)
            separator();
        auto *b = new GhostButton(f.icon, bar);
        b->setToolTip(plainToolTip(f.text));
        b->setAccessibleName(f.text);
        b->setOn(false);
        connect(b, &QAbstractButton::clicked, this,
                [this, command = f.command] { m_controller->call(QStringLiteral("exec"), command); });
        if (f.key) {
            // The key clicks the button, so it does nothing while the formatting bar is greyed by
            // a send.
            auto *key = new QShortcut(*f.key, this);
            key->setContext(Qt::WidgetWithChildrenShortcut);
            connect(key, &QShortcut::activated, b, &QAbstractButton::click);
        }
        m_formatButtons.append(b);
        row->addWidget(b);
    }
    separator();
    auto *link = new GhostButton(HugeIcon::link, bar);
    link->setToolTip(localized("Add Link (Ctrl+K)"));
    link->setAccessibleName(link->toolTip());
    connect(link, &QAbstractButton::clicked, this, &ComposeView::addLink);
    // Ctrl+K is also Search Everywhere's key in the main window: typing in
    // this composer it adds a link (see eventFilter).
    qApp->installEventFilter(this);
    row->addWidget(link);
    auto *clear = new GhostButton(HugeIcon::textClear, bar);
    clear->setToolTip(localized("Clear Formatting"));
    clear->setAccessibleName(clear->toolTip());
    connect(clear, &QAbstractButton::clicked, this, [this] { m_controller->call(QStringLiteral("clearFormatting")); });
    row->addWidget(clear);
    row->addStretch(1);
    m_signature = new GhostButton(HugeIcon::signature, bar);
    m_signature->setObjectName(QStringLiteral("composeSignature"));
    // Its tip and accessible name are left to refreshSignature, since they depend on the account
    // and on whether a signature is in the text.
    connect(m_signature, &QAbstractButton::clicked, this, &ComposeView::signaturePressed);
    row->addWidget(m_signature);
    auto *tools = new ToolGroup(true, bar);
    m_suggest = new ToolButton(localized("Suggest Replies"), HugeIcon::aiSuggest, tools);
    m_suggest->setObjectName(QStringLiteral("composeSuggest"));
    connect(m_suggest, &QAbstractButton::clicked, this, [this] { setShowsSuggestions(!m_showsSuggestions); });
    tools->addItem(m_suggest);
    m_fixGrammar = new ToolButton(localized("Fix Grammar"), HugeIcon::fixGrammar, tools);
    m_fixGrammar->setObjectName(QStringLiteral("composeFixGrammar"));
    connect(m_fixGrammar, &QAbstractButton::clicked, this, [this] { m_controller->fixSelectedGrammar(); });
    tools->addItem(m_fixGrammar);
    m_attach = new ToolButton(localized("Attach Files (Ctrl+Shift+A)"), HugeIcon::attach, tools);
    connect(m_attach, &QAbstractButton::clicked, this, &ComposeView::chooseFiles);
    tools->addItem(m_attach);
    row->addSpacing(6);
    row->addWidget(tools);
    row->addSpacing(6);
    return bar;
}

// The one place that works out whose signature applies: the draft's account, with the signature of
// the chosen address where there is one. It gives nothing without a store or when the account no
// longer exists, so callers must allow for that.
std::optional<MailAccount> ComposeView::signingAccount() const
{
    if (!m_mail)
        return std::nullopt;
    const auto account = m_mail.compose.directory->account(m_model->draft().accountID);
    if (!account)
        return std::nullopt;
    return account->withAliasSignature(m_model->draft().from);
}

void ComposeView::toggleSignature()
{
    // Switches between none and the account's own signature. A named signature that was taken out
    // this way comes back as the standard one, not as the named one.
    m_model->chooseSignature(m_model->includesSignature() ? SignatureChoice::none() : SignatureChoice::own(),
                             signingAccount());
}

void ComposeView::refreshSignature()
{
    const auto account = signingAccount();
    // No account, no signature to choose.
    m_signature->setVisible(account.has_value());
    m_signature->setOn(m_model->includesSignature());
    const bool named = account && account->moreSignatures && !account->moreSignatures->isEmpty();
    // With named signatures a press opens a menu, so the tip only names the thing. Without them a
    // press acts at once, and the tip says which way.
    const QString tip = named ? localized("Signature")
        : m_model->includesSignature() ? localized("Remove Signature")
                                       : localized("Add Signature");
    m_signature->setToolTip(plainToolTip(tip));
    m_signature->setAccessibleName(tip);
}

void ComposeView::signaturePressed()
{
    // Asked again at the press, because the account may have gone since the button was shown.
    const auto account = signingAccount();
    if (!account)
        return;
    if (!account->moreSignatures || account->moreSignatures->isEmpty()) {
        toggleSignature();
        return;
    }
    // The account has named signatures: a menu of them, the current one checked.
    const SignatureChoice current = m_model->includesSignature() ? m_model->signatureChoice() : SignatureChoice::none();
    // popup() returns at once, so the menu can't live on the stack; it deletes itself when it
    // closes.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto item = [&](const QString &title, const SignatureChoice &choice) {
        QAction *a = menu->addAction(title);
        a->setCheckable(true);
        a->setChecked(current == choice);
        // The choice is captured by value, since the local variables are gone by the time an entry
        // is picked. The account is asked for only then, so a change made meanwhile counts.
        connect(a, &QAction::triggered, this, [this, choice] { m_model->chooseSignature(choice, signingAccount()); });
    };
    item(localized("Standard Signature"), SignatureChoice::own());
    for (const NamedSignature &named : *account->moreSignatures)
        item(named.name, SignatureChoice::named(named.id));
    menu->addSeparator();
    item(localized("No Signature"), SignatureChoice::none());
    menu->popup(m_signature->mapToGlobal(QPoint(0, m_signature->height())));
}

void ComposeView::addLink()
{
    // exec() waits until the dialog is closed, so the form can live on the stack and the lambdas
    // may refer to its local widgets.
    QDialog form(this);
    form.setWindowTitle(localized("Add Link"));
    auto *v = new QVBoxLayout(&form);
    v->setContentsMargins(14, 14, 14, 14);
    v->setSpacing(10);
    auto *title = new QLabel(localized("Link to"), &form);
    title->setTextFormat(Qt::PlainText);
    title->setFont(sized(title->font(), 12, QFont::Medium));
    v->addWidget(title);
    auto *field = new QLineEdit(&form);
    field->setPlaceholderText(QStringLiteral("https://"));
    field->setMinimumWidth(280);
    v->addWidget(field);
    auto *add = new PillButton(localized("Add Link"), &form, false, ControlSize::small);
    // The field starts empty, and an empty text makes no link.
    add->setEnabled(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(add);
    v->addLayout(buttons);
    // The same rule enables the button, lets Return through and makes the final address, so the
    // form can't be accepted with a text that then turns out to be no link.
    connect(field, &QLineEdit::textChanged, add, [add](const QString &t) { add->setEnabled(ComposeRules::normalizedLink(t).has_value()); });
    connect(add, &QPushButton::clicked, &form, &QDialog::accept);
    connect(field, &QLineEdit::returnPressed, &form, [&] {
        if (ComposeRules::normalizedLink(field->text()))
            form.accept();
    });
    if (form.exec() != QDialog::Accepted)
        return;
    if (const auto link = ComposeRules::normalizedLink(field->text()))
        m_controller->call(QStringLiteral("link"), *link);
}

// ---- attachments ----

void ComposeView::chooseFiles()
{
    if (m_model->isSending())
        return;
    QFileDialog *panel = makeAttachPanel(window());
    // The dialog stays open without blocking, so the model may be gone when files are chosen. The
    // view is the connection's context, which ends the connection with the view.
    const QPointer<ComposeModel> model = m_model;
    connect(panel, &QFileDialog::filesSelected, this, [model](const QStringList &files) {
        if (model)
            startTask(model->attach(files));
    });
    panel->open();
}

void ComposeView::refreshAttachments()
{
    const QList<OutgoingAttachment> &list = m_model->draft().attachments;
    // Typing changes the draft too: the chips are made again only when
    // the attachments changed.
    QList<QUuid> shown;
    for (const OutgoingAttachment &a : list)
        shown.append(a.id);
    // The ids are compared in order. The check of m_chips is for the first run: a draft without
    // attachments gives an empty list equal to the empty start value, and only by going on is the
    // area hidden.
    if (m_chips && shown == m_chipsShown)
        return;
    m_chipsShown = shown;
    m_attachments->setVisible(!list.isEmpty());
    auto *chips = new QWidget;
    auto *row = new QHBoxLayout(chips);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    for (const OutgoingAttachment &a : list) {
        // The callbacks keep the id, not the attachment, and look it up in the draft as it is when
        // the chip is pressed.
        const QUuid id = a.id;
        row->addWidget(new AttachmentChip(
            a, [this, id] { previewAttachment(id); }, [this, id] { m_model->removeAttachment(id); }, chips));
    }
    row->addStretch(1);
    // The scroll area owns its widget and deletes the former one when a new one is set, so the old
    // chips need no cleaning up.
    m_attachments->setWidget(chips);
    m_chips = chips;
}

void ComposeView::previewAttachment(const QUuid &id)
{
    // An id that is no longer in the draft ends the loop without opening anything.
    for (const OutgoingAttachment &a : m_model->draft().attachments) {
        if (a.id != id)
            continue;
        // A private 0600 copy, never written through a link someone planted.
        // A copy that can't be written opens nothing, silently.
        if (const std::optional<QUrl> url = OutgoingAttachmentPreviews::previewURL(a))
            QDesktopServices::openUrl(*url);
        return;
    }
}

// ---- AI tools and templates ----

std::optional<MailMessage> ComposeView::repliedMessage() const
{
    const Draft &d = m_model->draft();
    if (!m_mail || !d.inReplyTo)
        return std::nullopt;
    const StoredMessages &stored = *m_mail.compose.stored;
    // The same message can be stored once per account that received it. The copy in the draft's
    // account is preferred; failing that, the first account in the directory's order that holds
    // one. With copies in B and C, a draft from A and the order A, C, B, it is C's copy.
    const std::vector<StoredMessages::Slot> &holders = stored.withMessageID(*d.inReplyTo);
    if (holders.empty())
        return std::nullopt;
    for (const StoredMessages::Slot slot : holders)
        if (stored.at(slot).accountID() == d.accountID)
            return stored.at(slot);
    for (const MailAccount &account : m_mail.compose.directory->accounts())
        for (const StoredMessages::Slot slot : holders)
            if (stored.at(slot).accountID() == account.id)
                return stored.at(slot);
    // Copies exist, but only in accounts the directory no longer lists.
    return std::nullopt;
}

bool ComposeView::offersSuggestions() const
{
    // The cheap questions come first, as this runs with each change of the draft; the store is
    // searched only for a reply with AI and suggestions on.
    if (!m_host.tools.ai.stream || !m_preferences || !m_preferences->usesAI() || !m_preferences->suggestsReplies())
        return false;
    const Draft::Kind kind = m_model->draft().kind;
    if (kind != Draft::Kind::reply && kind != Draft::Kind::replyAll)
        return false;
    // A message found also means that m_mail is there, which the loop over the accounts relies on.
    const std::optional<MailMessage> answered = repliedMessage();
    if (!answered)
        return false;
    // Mail the user sent never offers suggestions.
    for (const MailAccount &account : m_mail.compose.directory->accounts())
        for (const MailAddress &own : account.ownAddresses())
            if (own.email.compare((*answered)->from->email, Qt::CaseInsensitive) == 0)
                return false;
    return true;
}

void ComposeView::setShowsSuggestions(bool shows)
{
    if (m_showsSuggestions == shows)
        return;
    m_showsSuggestions = shows;
    // Tint and row follow from the flag, so one refresh settles both, and opening the row also
    // asks for suggestions when there are none yet.
    refreshAITools();
}

// The text goes through the model and not straight to the editor, together with the account whose
// signature applies.
void ComposeView::useSuggestion(const QString &text) { m_model->replaceWritten(text, signingAccount()); }

QCoro::Task<QString> ComposeView::fixGrammar(QString text)
{
    // The stream is copied and the text taken by value, because both must last while the answer
    // comes in. After the wait no member is touched, so the composer may be gone by then.
    const auto stream = m_host.tools.ai.stream;
    if (!stream || !m_preferences || !m_preferences->usesAI())
        throw std::runtime_error(localized("AI is turned off in Settings.").toStdString());
    const AIRequest request = grammarRequest(text);
    AIStream answer = stream(request);
    QString joined;
    std::optional<QString> failure;
    try {
        QCoro::Task<QString> collecting = answer.collect();
        joined = co_await collecting;
    } catch (const AIFailure &e) {
        // A failure of the AI leaves as a runtime_error with its own words, the same type as for
        // AI turned off, so the caller has one kind to show. Other exceptions pass unchanged.
        failure = e.error().description();
    }
    if (failure)
        throw std::runtime_error(failure->toStdString());
    co_return cleanedAIText(joined, text);
}

void ComposeView::refreshAITools()
{
    const bool usesAI = m_host.tools.ai.stream && m_preferences && m_preferences->usesAI();
    m_fixGrammar->setVisible(usesAI);
    m_suggest->setVisible(offersSuggestions());
    m_suggest->setTint(m_showsSuggestions ? std::optional<QColor>(accentTint()) : std::nullopt);
    refreshSuggestions();
}

void ComposeView::refreshSuggestions()
{
    const Draft::Kind kind = m_model->draft().kind;
    const bool reply = kind == Draft::Kind::reply || kind == Draft::Kind::replyAll;
    // Without a stream there is nothing to suggest with.
    const bool offered = m_host.tools.ai.stream != nullptr;
    // A message is looked for only when the row is wanted, the draft is a reply and there is a
    // stream. An empty result hides the row, whichever of these was missing.
    const std::optional<MailMessage> answered = offered && m_showsSuggestions && reply ? repliedMessage() : std::nullopt;
    m_suggestionRow->setVisible(answered.has_value());
    if (!answered) {
        // Forgetting what was shown makes the row build its content again the next time it opens.
        m_suggestionsShown.clear();
        return;
    }
    const QString id = answered->id();
    const auto state = replySuggestions().state(id);
    // Asked once per message while the row shows; what is there is shown.
    if (!state && m_suggestionsAskedFor != id) {
        // Noted before the task starts, since the loading can change the suggestions and lead back
        // into this method. A second request for the same message would follow otherwise.
        m_suggestionsAskedFor = id;
        startTask(requestSuggestions(*answered));
    }
    const auto failure = replySuggestions().failure(id);
    // A key of all that the row shows: message, state, failure and the suggestions, parted by a
    // character that texts hardly contain. Without a state the kind is written as -1. As typing
    // leads here too, an equal key leaves the present pills alone.
    QString shown = id + QChar(1) + QString::number(state ? int(state->kind) : -1) + QChar(1) + failure.value_or(QString());
    if (state)
        shown += state->suggestions.join(QChar(1));
    if (shown == m_suggestionsShown)
        return;
    m_suggestionsShown = shown;

    auto *scroll = m_suggestionRow->findChild<QScrollArea *>();
    auto *content = new QWidget;
    content->setFont(sized(font(), 12));
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(6);
    // No state yet counts as loading, so the row has words from the moment it opens.
    if (!state || state->kind == ReplySuggestions::State::Kind::loading) {
        auto *label = new QLabel(localized("Suggesting replies…"), content);
        label->setTextFormat(Qt::PlainText);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, schemeOf(this) == ColorScheme::dark ? QColor(0x8C, 0x8C, 0x8C) : QColor(0x8A, 0x8A, 0x8A));
        label->setPalette(p);
        row->addWidget(label);
    } else if (state->kind == ReplySuggestions::State::Kind::failed) {
        auto *again = new PillButton(localized("No Suggestions · Try Again"), content);
        again->setObjectName(QStringLiteral("suggestionsTryAgain"));
        again->setToolTip(plainToolTip(failure.value_or(QString())));
        // Trying again starts a request directly and so passes by the rule of asking once. The
        // message is copied for the time after this method has returned.
        const MailMessage message = *answered;
        connect(again, &QPushButton::clicked, this,
                [this, message] { startTask(requestSuggestions(message)); });
        row->addWidget(again);
    } else {
        for (const QString &text : state->suggestions) {
            // Line breaks become spaces so that the pill stays on one line, cut at 420 pixels. The
            // tip and the insertion use the text as it came.
            const QString line = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
            auto *pill = new PillButton(QFontMetrics(content->font()).elidedText(line, Qt::ElideRight, 420), content);
            pill->setObjectName(QStringLiteral("suggestion"));
            pill->setToolTip(plainToolTip(text));
            connect(pill, &QPushButton::clicked, this, [this, text] { useSuggestion(text); });
            row->addWidget(pill);
        }
    }
    row->addStretch(1);
    scroll->setWidget(content);
    // Must come after setWidget, which turns the background filling on.
    content->setAutoFillBackground(false);   // the composer's own ground
}

QCoro::Task<void> ComposeView::requestSuggestions(MailMessage message)
{
    const auto stream = m_host.tools.ai.stream;
    if (!stream)
        co_return;
    // Everything that belongs to the view is read before the first wait: the stream, the
    // instructions, the suggestions and the store. After it only local values are used, so the
    // request can finish without the composer.
    const QString instructions = m_host.tools.ai.instructions ? m_host.tools.ai.instructions() : QString();
    // Held here: the view may go while the body loads.
    const std::shared_ptr<ReplySuggestions> held = m_host.tools.ai.suggestions;
    ReplySuggestions *suggestions = &requireService(held.get(), "the application's reply suggestions");
    // The message is completed with its body first, then reduced to its new text, and only then
    // are suggestions asked for; each step needs the result of the one before.
    QCoro::Task<MailMessage> loading = Compose::withBody(m_mail.compose, std::move(message));
    const MailMessage answered = co_await loading;
    QCoro::Task<QString> newText = Compose::newTextOf(answered);
    const QString text = co_await newText;
    QCoro::Task<void> asking = suggestions->load(answered, text, instructions, stream);
    co_await asking;
}

ReplySuggestions &ComposeView::replySuggestions() const
{
    // Called only behind a check for the AI stream: in the constructor directly, in
    // refreshSuggestions through the message it looked up. A new caller should check the same.
    return requireService(m_host.tools.ai.suggestions.get(), "the application's reply suggestions");
}

void ComposeView::fillTemplatesMenu()
{
    QMenu *menu = m_templates->menu();
    // Both the press and the opening of the menu lead here. As the menu is cleared first, a second
    // run in one press gives no double entries.
    menu->clear();
    if (!m_host.tools.templates) {
        menu->addAction(localized("Templates aren't available yet."))->setEnabled(false);
        return;
    }
    const QPointer<ComposeModel> model = m_model;
    for (const Template &t : m_host.tools.templates()) {
        // Title and files are copied into the action, since the list of templates lives only as
        // long as the loop.
        menu->addAction(t.title, this, [model, t] {
            if (model)
                startTask(model->applyTemplate(t.content, t.files));
        });
    }
}

// ---- error line ----

void ComposeView::refreshError()
{
    auto *row = qobject_cast<QWidget *>(m_error->property("composeRow").value<QObject *>());
    const auto &error = m_model->error();
    if (row)
        row->setVisible(error.has_value());
    if (error) {
        const QPointer<ComposeModel> model = m_model;
        // Putting the banner away clears the error in the model, whose signal then hides the row.
        // The view never hides it by itself, so the two can't disagree.
        m_error->show(*error, std::nullopt, [model] {
            if (model)
                model->setError(std::nullopt);
        });
    }
}

// ---- what became of the message or the draft elsewhere ----

QWidget *ComposeView::makeElsewhereRow()
{
    // Followed only where the store is: the line never takes the keyboard,
    // so the typing goes on where it was.
    if (m_mail)
        m_elsewhere = ComposeElsewhere::of(m_model, m_mail.compose);
    // The row is built even without a store. m_elsewhere is null then, refreshElsewhere reads that
    // as no change and the row stays hidden.
    m_elsewhereRow = new QWidget(this);
    m_elsewhereRow->setObjectName(QStringLiteral("elsewhereRow"));
    auto *rowColumn = new QVBoxLayout(m_elsewhereRow);
    rowColumn->setContentsMargins(16, 4, 16, 4);
    rowColumn->setSpacing(0);
    m_elsewhereLine = new ErrorBanner(m_elsewhereRow);
    rowColumn->addWidget(m_elsewhereLine);
    m_versionButtons = new QWidget(m_elsewhereRow);
    auto *buttons = new QHBoxLayout(m_versionButtons);
    buttons->setContentsMargins(38, 0, 24, 8);
    buttons->setSpacing(8);
    auto *keep = new PillButton(localized("Keep Mine"), m_versionButtons, false, ControlSize::small);
    keep->setObjectName(QStringLiteral("keepMine"));
    keep->setFocusPolicy(Qt::NoFocus);
    auto *other = new PillButton(localized("Use the Other Version"), m_versionButtons, false, ControlSize::small);
    other->setObjectName(QStringLiteral("useOtherVersion"));
    other->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(keep);
    buttons->addWidget(other);
    buttons->addStretch(1);
    rowColumn->addWidget(m_versionButtons);
    connect(keep, &QAbstractButton::clicked, this, [this] {
        if (!m_elsewhere)
            return;
        // The choice is told first and the save follows, through the button, so that its guards
        // apply. While a save or a send has the button disabled, no second save starts.
        m_elsewhere->keepThis();
        // Saved at once: the other version gives way to this one now.
        if (m_save->isEnabled())
            m_save->click();
    });
    connect(other, &QAbstractButton::clicked, this, [this] {
        if (m_elsewhere)
            startTask(m_elsewhere->takeOther());
    });
    m_elsewhereLine->dismissButton()->setFocusPolicy(Qt::NoFocus);
    m_elsewhereRow->hide();
    return m_elsewhereRow;
}

void ComposeView::refreshElsewhere()
{
    const ComposeElsewhere::Change change = m_elsewhere ? m_elsewhere->change() : ComposeElsewhere::Change::none;
    m_elsewhereRow->setVisible(change != ComposeElsewhere::Change::none);
    if (change == ComposeElsewhere::Change::none)
        return;
    const QPointer<ComposeElsewhere> elsewhere = m_elsewhere;
    m_elsewhereLine->show(m_elsewhere->text(), std::nullopt, [elsewhere] {
        if (elsewhere)
            elsewhere->dismiss();
    });
    // Another version is answered by choosing one: putting it away would
    // leave two drafts.
    const bool choosing = change == ComposeElsewhere::Change::otherVersion;
    m_elsewhereLine->dismissButton()->setVisible(!choosing);
    m_versionButtons->setVisible(choosing);
}

// ---- AI write box ----

QWidget *ComposeView::makeAIBox()
{
    m_aiBox = new QWidget(this);
    auto *outer = new QHBoxLayout(m_aiBox);
    outer->setContentsMargins(14, 8, 14, 0);
    auto *ground = new QFrame(m_aiBox);
    ground->setObjectName(QStringLiteral("composeAIGround"));
    ground->setMinimumHeight(40);
    // The radius of 20 is half the smallest height of 40, so one line of text sits in a full
    // capsule, and a taller field keeps the same corners. The colour is written with its alpha, as
    // it is only a 5 percent tint of the text colour.
    ground->setStyleSheet(QStringLiteral("#composeAIGround { border-radius: 20px; background: %1; }")
                              .arg(withOpacity(Palette::text.resolve(this), 0.05).name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(ground);
    row->setContentsMargins(14, 5, 5, 5);
    row->setSpacing(8);
    auto *quill = new QLabel(ground);
    quill->setTextFormat(Qt::PlainText);
    const double side = 15 * scale();
    quill->setPixmap(IconSet::pixmap(IconSet::named("quill-write-01"), QSizeF(side, side),
                                     Palette::secondaryText.resolve(this), devicePixelRatioF()));
    row->addWidget(quill, 0, Qt::AlignBottom);
    GrowingTextView::Options field;
    field.font = sized(font(), 13);
    field.color = Palette::text.resolve(this);
    field.minLines = 1;
    field.maxLines = 6;
    // Return drafts; Shift-Return makes a new line.
    field.submitsOnReturn = true;
    m_aiInstruction = new GrowingTextView(field, ground);
    m_aiInstruction->setObjectName(QStringLiteral("composeAIInstruction"));
    m_aiInstruction->textView()->setPlaceholderText(localized("What should the email say?"));
    m_aiInstruction->onSubmit = [this] { startAIDraft(); };
    row->addWidget(m_aiInstruction, 1, Qt::AlignBottom);
    // The quill sits level with the field's last line.
    quill->setContentsMargins(0, 0, 0, std::max(0, int(m_aiInstruction->minimumSizeHint().height() - side) / 2));
    // Spinner and Stop take the place of the draft button while the AI writes; refreshAIBox shows
    // one or the other.
    m_aiWorking = new QWidget(ground);
    auto *working = new QHBoxLayout(m_aiWorking);
    working->setContentsMargins(0, 0, 0, 0);
    working->addWidget(new Spinner(m_aiWorking, ControlSize::small));
    auto *stop = new QPushButton(localized("Stop"), m_aiWorking);
    stop->setFlat(true);
    stop->setFont(sized(stop->font(), 12));
    connect(stop, &QPushButton::clicked, this, [this] { m_model->stopDrafting(); });
    working->addWidget(stop);
    row->addWidget(m_aiWorking, 0, Qt::AlignBottom);
    m_aiWrite = new DraftWithAIButton(ground);
    m_aiWrite->setObjectName(QStringLiteral("composeDraftWithAI"));
    quickTip(m_aiWrite, localized("The AI writes it above your signature"));
    connect(m_aiWrite, &QPushButton::clicked, this, &ComposeView::startAIDraft);
    row->addWidget(m_aiWrite, 0, Qt::AlignBottom);
    outer->addWidget(ground);
    // The model holds the instruction, so it outlives a refresh of the box. The button is set here
    // as well, so that it follows each letter without a full refresh.
    connect(m_aiInstruction, &GrowingTextView::textEdited, this, [this](const QString &text) {
        m_model->setAIInstruction(text);
        m_aiWrite->setEnabled(ComposeRules::hasInstruction(text));
    });
    // Done here because the three parts it needs exist now, and the refreshes at the end of the
    // constructor leave this box out.
    refreshAIBox();
    return m_aiBox;
}

void ComposeView::refreshAIBox()
{
    // Only while the user has AI on and the application can reach a model.
    m_aiBox->setVisible(m_preferences && m_preferences->usesAI() && m_model->offersAIDrafting());
    // Taken from the model each time, so an instruction the model changes or clears shows in the
    // field.
    m_aiInstruction->setText(m_model->aiInstruction());
    const bool drafting = m_model->isDrafting();
    m_aiWorking->setVisible(drafting);
    m_aiWrite->setVisible(!drafting);
    m_aiWrite->setEnabled(ComposeRules::hasInstruction(m_model->aiInstruction()));
}

// Return in the field arrives here without passing the button, so the button being off does not
// stop it; the model is the one to refuse.
void ComposeView::startAIDraft() { m_model->draftWithAI(signingAccount()); }

// ---- send bar ----

QWidget *ComposeView::makeSendBar()
{
    auto *bar = new QWidget(this);
    bar->setFixedHeight(58);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(8);

    // All the tools sit in one widget apart from the send control, so a send can grey them
    // together while Undo Send stays usable.
    m_tools = new QWidget(bar);
    auto *toolsRow = new QHBoxLayout(m_tools);
    toolsRow->setContentsMargins(0, 0, 0, 0);
    toolsRow->setSpacing(8);
    auto *sending = new ToolGroup(false, m_tools);
    QString laterSuffix;
    if (m_preferences)
        if (const auto later = schemeShortcut(ShortcutAction::sendLater, *m_preferences))
            laterSuffix = QStringLiteral(" (") + shortcutText(*later) + QLatin1Char(')');
    m_sendLater = new ToolMenu(localized("Send Later") + laterSuffix, HugeIcon::schedule, 16, sending);
    // The accessible name leaves out the shortcut that the tip shows in brackets.
    m_sendLater->setAccessibleName(localized("Send Later"));
    connect(m_sendLater->menu(), &QMenu::aboutToShow, this, &ComposeView::fillSendLaterMenu);
    sending->addItem(m_sendLater);
    // The button exists only when both the smart inbox and the reminders are on. Otherwise
    // m_reminder stays null, which refreshReminder checks.
    if (m_preferences && m_preferences->area<SmartInboxSettings>()->smartInbox() && m_preferences->remindsIfNoReply()) {
        m_reminder = new ToolMenu(localized("Remind Me If No Reply"), HugeIcon::snooze, 16, sending);
        m_reminder->setAccessibleName(localized("Remind Me If No Reply"));
        connect(m_reminder->menu(), &QMenu::aboutToShow, this, &ComposeView::fillReminderMenu);
        sending->addItem(m_reminder);
    }
    // One button for each look; the one that fits shows.
    for (const HugeIcon icon : {HugeIcon::opened, HugeIcon::hide}) {
        auto *b = new ToolButton(QString(), icon, sending);
        connect(b, &QAbstractButton::clicked, this, [this] {
            // Turns round what the button shows, which may come from the setting and not from the
            // draft. With tracking on by setting, the first press writes an explicit "no" into
            // this draft and leaves the setting alone.
            Draft d = m_model->draft();
            d.tracksOpens = !ComposeRules::isTracked(d, m_preferences && m_preferences->tracksSentMail());
            m_model->setDraft(d);
        });
        sending->addItem(b);
        (icon == HugeIcon::opened ? m_tracking : m_notTracking) = b;
    }
    m_templates = new ToolMenu(localized("Templates"), HugeIcon::templates, 16, sending);
    m_templates->setAccessibleName(localized("Templates"));
    connect(m_templates->menu(), &QMenu::aboutToShow, this, &ComposeView::fillTemplatesMenu);
    // Filled as it is pressed: a menu button opens only a menu with items.
    connect(m_templates, &QAbstractButton::pressed, this, &ComposeView::fillTemplatesMenu);
    sending->addItem(m_templates);
    toolsRow->addWidget(sending);

    auto *drafting = new ToolGroup(false, m_tools);
    m_save = new ToolButton(localized("Save Draft (Ctrl+S)"), HugeIcon::drafts, drafting);
    connect(m_save, &QAbstractButton::clicked, this, [this] {
        // Asked twice: here to ignore a useless press, and again after the page has answered,
        // because a save or a send may have started while it was being read.
        if (m_model->isSaving() || m_model->isSending() || !m_mail)
            return;
        afterReading([this] {
            if (m_model->isSaving() || m_model->isSending() || !m_mail)
                return;
            startTask(m_model->save(m_mail.compose));
        });
    });
    drafting->addItem(m_save);
    if (m_host.isInline && m_host.openInWindow) {
        auto *popOut = new ToolButton(localized("Open in Window"), HugeIcon::popOut, drafting);
        connect(popOut, &QAbstractButton::clicked, this, [this] { m_host.openInWindow(); });
        drafting->addItem(popOut);
    }
    auto *discard = new ToolButton(localized("Discard"), HugeIcon::trash, drafting);
    connect(discard, &QAbstractButton::clicked, this, &ComposeView::discardPressed);
    drafting->addItem(discard);
    toolsRow->addWidget(drafting);
    row->addWidget(m_tools);
    row->addStretch(1);

    // Page 0 is the idle send button, page 1 the capsule of a running send. refreshSending
    // switches by these numbers, so the order of the addWidget calls counts.
    m_sendState = new QStackedWidget(bar);
    const SendButtonChoice choice = m_preferences ? m_preferences->sendButton() : SendButtonChoice::send;
    const bool split = ComposeRules::splitsSendButton(choice, m_model->draft());
    const std::optional<KeyShortcut> sendKey =
        m_preferences ? schemeShortcut(ShortcutAction::send, *m_preferences) : std::nullopt;
    // When split, the main half says only "Send Now", as archiving is offered in the menu beside
    // it. sendControlText gives this title back while nothing is being sent.
    m_sendTitle = split ? localized("Send Now") : ComposeRules::sendTitle(choice, m_model->draft());
    m_sendButton = new ProminentKeyButton(m_sendTitle, sendKey, m_sendState);
    QString tip = localized("Send Now");
    if (sendKey)
        tip += QStringLiteral(" (") + shortcutText(*sendKey) + QLatin1Char(')');
    quickTip(m_sendButton, tip);
    // No value means that the press itself says nothing about archiving; sendAsShown settles it.
    // The menu entry below passes true.
    connect(m_sendButton, &QAbstractButton::clicked, this, [this] { send(std::nullopt); });
    auto *idle = new QWidget(m_sendState);
    auto *idleRow = new QHBoxLayout(idle);
    idleRow->setContentsMargins(0, 0, 0, 0);
    idleRow->setSpacing(0);
    idleRow->addWidget(m_sendButton);
    if (split) {
        m_moreSend = new QPushButton(idle);
        m_moreSend->setAccessibleName(localized("More Send Options"));
        m_moreSend->setFlat(true);
        m_moreSend->setFixedSize(30, 34);
        const double side = 10 * scale();
        m_moreSend->setIcon(IconSet::pixmap(IconSet::named("arrow-down-01"), QSizeF(side, side), Qt::white, devicePixelRatioF()));
        auto *menu = new QMenu(m_moreSend);
        menu->addAction(IconSet::pixmap(IconSet::named("upload-01"), QSizeF(14, 14), Palette::text.resolve(this), devicePixelRatioF()),
                        localized("Send & Archive"), this, [this] { send(true); });
        m_moreSend->setMenu(menu);
        // Qt would draw its own menu arrow beside the icon set above.
        m_moreSend->setStyleSheet(QStringLiteral("QPushButton { border: none; } QPushButton::menu-indicator { image: none; }"));
        idleRow->addWidget(m_moreSend);
    }
    m_sendState->addWidget(idle);

    auto *stateHolder = new QWidget(m_sendState);
    auto *stateHolderColumn = new QVBoxLayout(stateHolder);
    stateHolderColumn->setContentsMargins(0, 0, 0, 0);
    auto *state = new SendStateButton(stateHolder);
    // Both looks have the same height, so the control does not jump when a send begins.
    state->setFixedHeight(m_sendButton->sizeHint().height());
    stateHolderColumn->addWidget(state, 0, Qt::AlignVCenter);
    auto *stateRow = new QHBoxLayout(state);
    // These numbers are added up again in the minimum width below: 16 and 10 of margin, then 28
    // for the icon's 20 and the gap of 8. "Undo Send" at 70 pixels needs 124, and the control is
    // at least that wide even when the idle button is narrower.
    stateRow->setContentsMargins(16, 0, 10, 0);
    stateRow->setSpacing(8);
    auto *stateIcon = new QStackedWidget(state);
    stateIcon->setFixedSize(20, 20);
    m_countdown = new SendCountdown(stateIcon);
    m_plane = new FlyingPlane(stateIcon);
    auto *tick = new QLabel(stateIcon);
    tick->setTextFormat(Qt::PlainText);
    const double tickSide = 14 * scale();
    tick->setPixmap(IconSet::pixmap(IconSet::named("tick-02"), QSizeF(tickSide, tickSide), Qt::white, devicePixelRatioF()));
    tick->setAlignment(Qt::AlignCenter);
    // The order of the pages is countdown, plane, tick. refreshSending picks the tick by its index
    // 2 and the other two by their pointers.
    stateIcon->addWidget(m_countdown);
    stateIcon->addWidget(m_plane);
    stateIcon->addWidget(tick);
    auto *stateText = new QLabel(state);
    stateText->setTextFormat(Qt::PlainText);
    stateText->setFont(sized(stateText->font(), 13, QFont::Medium));
    QPalette white = stateText->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    white.setColor(QPalette::ButtonText, Qt::white);
    stateText->setPalette(white);
    m_countdown->setPalette(white);
    m_countdown->setForegroundRole(QPalette::WindowText);
    m_plane->setPalette(white);
    m_plane->setForegroundRole(QPalette::WindowText);
    stateRow->addWidget(stateIcon);
    stateRow->addWidget(stateText);
    // refreshSending finds the icon stack and the label through these properties, and the button
    // through the one set on m_sendState. Renaming one needs the same change there.
    state->setProperty("stateIcon", QVariant::fromValue<QObject *>(stateIcon));
    state->setProperty("stateText", QVariant::fromValue<QObject *>(stateText));
    connect(state, &QAbstractButton::clicked, this, [this] {
        if (m_mail)
            m_model->undoSend(m_mail.compose);
    });
    m_sendState->addWidget(stateHolder);
    m_sendState->setProperty("stateButton", QVariant::fromValue<QObject *>(state));
    // The control keeps the width of its widest state.
    m_sendState->setMinimumWidth(std::max(m_sendButton->sizeHint().width() + (m_moreSend ? 30 : 0),
                                          QFontMetrics(stateText->font()).horizontalAdvance(localized("Undo Send")) + 16 + 10 + 28));
    row->addWidget(m_sendState);
    return bar;
}

void ComposeView::fillSendLaterMenu()
{
    QMenu *menu = m_sendLater->menu();
    menu->clear();
    // One moment serves all entries, so the choices and their titles agree. The menu is filled at
    // each opening, because the times would be stale after a while.
    const Date now = Date::now();
    const LaterCalendar calendar;
    for (const LaterDates::Choice &c : laterChoicesByTime(now, calendar)) {
        const Date at = c.date;
        menu->addAction(c.title + QStringLiteral(" (") + LaterDates::title(at, now, calendar) + QLatin1Char(')'), this,
                        [this, at] { scheduleSend(at); });
    }
    menu->addSeparator();
    menu->addAction(localized("Choose a Time…"), this, &ComposeView::chooseSendTime);
}

void ComposeView::fillReminderMenu()
{
    QMenu *menu = m_reminder->menu();
    menu->clear();
    menu->addSection(localized("Remind me if no one replies"));
    const Date now = Date::now();
    const LaterCalendar calendar;
    const std::optional<Date> current = m_model->draft().remindIfNoReply;
    for (const LaterDates::Choice &c : followUpChoices(now, calendar)) {
        const Date at = c.date;
        QAction *a = menu->addAction(c.title + QStringLiteral(" (") + LaterDates::title(at, now, calendar) + QLatin1Char(')'));
        a->setCheckable(true);
        // Checked only when the stored time is exactly that of the choice. A reminder that matches
        // none still gets the entry to remove it below.
        a->setChecked(current && *current == at);
        // Connected after the check mark is set, so filling the menu does not write to the draft.
        // Picking the checked entry again switches it off and removes the reminder.
        connect(a, &QAction::toggled, this, [this, at](bool on) {
            Draft d = m_model->draft();
            if (on)
                d.remindIfNoReply = at;
            else
                d.remindIfNoReply.reset();
            m_model->setDraft(d);
        });
    }
    if (current) {
        menu->addSeparator();
        menu->addAction(localized("Don't Remind Me"), this, [this] {
            Draft d = m_model->draft();
            d.remindIfNoReply.reset();
            m_model->setDraft(d);
        });
    }
}

void ComposeView::refreshReminder()
{
    if (!m_reminder)
        return;
    const auto &at = m_model->draft().remindIfNoReply;
    m_reminder->setTint(at ? std::optional<QColor>(accentTint()) : std::nullopt);
    quickTip(m_reminder, at ? localized("Reminds you %@ if no one replies", {LaterDates::title(*at, Date::now(), LaterCalendar())})
                            : localized("Remind Me If No Reply"));
}

void ComposeView::chooseSendTime()
{
    // One sheet at a time: a second press of the key or the entry does nothing while it is open.
    // This relies on m_sendTimeSheet reading as null once the sheet has deleted itself.
    if (m_sendTimeSheet)
        return;
    const QPointer<ComposeView> self = this;
    m_sendTimeSheet = new LaterTimeSheet(localized("Send Later"), localized("Schedule"), [self](Date at) {
        if (self)
            self->scheduleSend(at);
    }, this);
    m_sendTimeSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sendTimeSheet->setWindowModality(Qt::WindowModal);
    m_sendTimeSheet->open();
}

void ComposeView::refreshTracking()
{
    const bool tracked = ComposeRules::isTracked(m_model->draft(), m_preferences && m_preferences->tracksSentMail());
    const QString title = ComposeRules::trackingTitle(tracked, m_preferences && m_preferences->tracksLinkClicks());
    // The kit's own tip only: a tool tip as well would show a second one.
    for (ToolButton *b : {m_tracking, m_notTracking}) {
        // Both buttons get the title, although at most one of them shows, so the right words are
        // there whichever comes up.
        quickTip(b, title);
        b->setAccessibleName(title);
    }
    m_tracking->setTint(accentTint());
    // Without the service nothing is tracked: no eye says otherwise.
    m_tracking->setVisible(m_host.tools.tracks && tracked);
    m_notTracking->setVisible(m_host.tools.tracks && !tracked);
}

QString ComposeView::sendControlText() const
{
    const auto &s = m_model->sending();
    if (!s)
        return m_sendTitle;
    switch (s->stage) {
    case ComposeModel::Sending::Stage::counting: return localized("Undo Send");
    case ComposeModel::Sending::Stage::going: return localized("Sending…");
    case ComposeModel::Sending::Stage::gone: return localized("Sent");
    }
    return {};
}

void ComposeView::tellWaiting()
{
    const auto &s = m_model->sending();
    // Shown once per countdown. The mark stays set when the user closes the note, so further keys
    // don't bring it back; refreshSending clears it when the countdown ends. Callers may therefore
    // call this for each key or press without checking.
    if (m_waitingTold || !s || s->stage != ComposeModel::Sending::Stage::counting)
        return;
    m_waitingTold = true;
    const QPointer<QWidget> row = m_waitingRow;
    m_waitingLine->show(localized("This message is waiting to go. Click in it, or on Undo Send, to go back to editing."),
                        std::nullopt, [row] {
                            if (row)
                                row->hide();
                        });
    m_waitingRow->show();
}

void ComposeView::keyPressEvent(QKeyEvent *event)
{
    // What the fields, greyed while the send counts down, didn't take.
    if (!event->text().isEmpty())
        tellWaiting();
    QWidget::keyPressEvent(event);
}

void ComposeView::mousePressEvent(QMouseEvent *event)
{
    // A press on a greyed field comes here unanswered.
    if (QWidget *under = childAt(event->position().toPoint()); under && !under->isEnabled())
        tellWaiting();
    QWidget::mousePressEvent(event);
}

void ComposeView::refreshSending()
{
    const auto &s = m_model->sending();
    // Leaving the countdown, by undoing it or by the message going out, removes the note and lets
    // the next countdown show it once more.
    if (!s || s->stage != ComposeModel::Sending::Stage::counting) {
        m_waitingTold = false;
        m_waitingRow->hide();
    }
    // Everything is on exactly when no send is under way. The same lines lock and unlock, so an
    // undone send gives back all that it took.
    m_tools->setEnabled(!s);
    m_attach->setEnabled(!s);
    m_suggest->setEnabled(!s);
    m_fixGrammar->setEnabled(!s);
    m_sendButton->setEnabled(!s);
    // What goes is what was shown at the press: nothing is typed in meanwhile.
    m_header->setEnabled(!s);
    m_formattingBar->setEnabled(!s);
    m_editor->setEditable(!s);
    if (!s) {
        m_sendState->setCurrentIndex(0);
        return;
    }
    auto *state = qobject_cast<QWidget *>(m_sendState->property("stateButton").value<QObject *>());
    auto *icon = qobject_cast<QStackedWidget *>(state->property("stateIcon").value<QObject *>());
    auto *text = qobject_cast<QLabel *>(state->property("stateText").value<QObject *>());
    m_sendState->setCurrentIndex(1);
    text->setText(sendControlText());
    switch (s->stage) {
    case ComposeModel::Sending::Stage::counting:
        // Called for each change of the sending, so the countdown is set to the model's present
        // numbers each time and does not keep its own count.
        m_countdown->set(s->left, s->seconds, s->wait, s->began);
        icon->setCurrentWidget(m_countdown);
        break;
    case ComposeModel::Sending::Stage::going:
        // The flight starts only on the change to the plane; a further signal in the same stage
        // would otherwise start it from the beginning.
        if (icon->currentWidget() != m_plane) {
            icon->setCurrentWidget(m_plane);
            m_plane->fly(m_preferences && m_preferences->reducesAnimations());
        }
        break;
    case ComposeModel::Sending::Stage::gone: icon->setCurrentIndex(2); break;
    }
}

// ---- actions ----

void ComposeView::afterReading(std::function<void()> act)
{
    // One press at a time: a second one while the page answers is the same press.
    if (m_pressWaits)
        return;
    // The mark is shared by sending, scheduling and saving: while one waits for the page, a press
    // of another is dropped too.
    m_pressWaits = true;
    const QPointer<ComposeView> self = this;
    // The page answers later, so the draft is brought up to the last letter before the action
    // reads it. The check of self comes before act runs, and that is what lets callers capture
    // this without a guard of their own.
    m_editor->readNow([self, act = std::move(act)] {
        if (!self)
            return;
        // Cleared before the action, so the action itself may ask for another reading.
        self->m_pressWaits = false;
        act();
    });
}

void ComposeView::send(std::optional<bool> archives)
{
    if (!m_mail || m_model->isSending())
        return;
    afterReading([this, archives] { sendAsShown(archives); });
}

void ComposeView::sendAsShown(std::optional<bool> archives)
{
    // Checked once more, since a send may have started while the page was being read.
    if (!m_mail || m_model->isSending())
        return;
    const SendButtonChoice choice = m_preferences ? m_preferences->sendButton() : SendButtonChoice::send;
    // On a split button the plain half means "don't archive", so no value becomes false. On an
    // unsplit one no value is passed on as it is, and the true from the menu stays true.
    if (!archives && ComposeRules::splitsSendButton(choice, m_model->draft()))
        archives = false;
    // Inline, the model sends and this view shows the countdown. A window instead checks the
    // draft, hands it to the queue and closes.
    if (m_host.isInline) {
        m_model->send(m_mail.compose, archives);
        return;
    }
    // An old error is taken away first, so what shows afterwards belongs to this attempt.
    m_model->setError(std::nullopt);
    // A copy, because the draft is still needed after the model has let go of what was typed.
    const Draft draft = m_model->draft();
    if (const auto problem = Compose::sendProblem(draft, m_mail.compose.directory->account(draft.accountID))) {
        // The composer stays open with the reason shown. This comes before letGoOfTyped, so a
        // refused message has lost nothing.
        m_model->refuse(*problem);
        return;
    }
    // The main window shows the countdown with its Undo; the window goes.
    m_model->letGoOfTyped();
    m_mail.compose.sendQueue->queue(Compose::sendable(draft), false, archives);
    if (m_host.close)
        m_host.close();
}

void ComposeView::scheduleSend(Date at)
{
    if (!m_mail)
        return;
    afterReading([this, at] { scheduleAsShown(at); });
}

void ComposeView::scheduleAsShown(Date at)
{
    if (!m_mail || m_model->isSending())
        return;
    // The same checks as for sending at once. There is no separate inline way here: a scheduled
    // message has no countdown to show, so the composer closes in both places.
    m_model->setError(std::nullopt);
    const Draft draft = m_model->draft();
    if (const auto problem = Compose::sendProblem(draft, m_mail.compose.directory->account(draft.accountID))) {
        m_model->refuse(*problem);
        return;
    }
    m_model->letGoOfTyped();
    m_mail.compose.scheduler->schedule(Compose::sendable(draft), at);
    if (m_host.close)
        m_host.close();
}

void ComposeView::requestClose()
{
    // A request during a send or a save is ignored, not remembered; the user has to ask again.
    if (m_model->isSending() || m_model->isSaving())
        return;
    // A host with a closing question of its own takes over completely, including the check for
    // unsaved changes.
    if (m_host.askToClose) {
        m_host.askToClose();
        return;
    }
    if (!m_model->hasUnsavedChanges()) {
        if (m_host.close)
            m_host.close();
        return;
    }
    ask(Question::save);
}

void ComposeView::discardPressed()
{
    if (m_model->isSending())
        return;
    if (ComposeRules::discard(m_model->startsUnsaved(), m_model->draft(), m_model->lastSaved())
        == ComposeRules::DiscardAnswer::close) {
        // With nothing to lose, the composer goes without asking. What was kept while typing is
        // let go first, before the close can take the view away.
        m_model->letGoOfTyped();
        if (m_host.close)
            m_host.close();
        return;
    }
    ask(Question::discard);
}

void ComposeView::ask(Question question)
{
    m_question = question;
    // A handler set here gets the question in place of the message box and is expected to come
    // back through answer().
    if (onQuestion) {
        onQuestion(question);
        return;
    }
    auto *box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    if (question == Question::save) {
        box->setText(localized("Do you want to save this message as a draft?"));
        box->setInformativeText(localized("It is kept in the Drafts folder, where you can finish it later."));
        auto *save = box->addButton(localized("Save"), QMessageBox::AcceptRole);
        auto *dontSave = box->addButton(localized("Don't Save"), QMessageBox::DestructiveRole);
        box->addButton(localized("Cancel"), QMessageBox::RejectRole);
        box->setDefaultButton(save);
        connect(box, &QMessageBox::buttonClicked, this, [this, save, dontSave](QAbstractButton *b) {
            // Any button but the two named counts as cancel, so an unexpected one changes nothing.
            answer(b == save ? Answer::save : b == dontSave ? Answer::dontSave : Answer::cancel);
        });
    } else {
        box->setText(localized("Discard this message?"));
        box->setInformativeText(localized("What you wrote goes away. Save Draft keeps it in the Drafts folder instead."));
        auto *discard = box->addButton(localized("Discard"), QMessageBox::DestructiveRole);
        auto *saveDraft = box->addButton(localized("Save Draft"), QMessageBox::AcceptRole);
        auto *keep = box->addButton(localized("Keep Writing"), QMessageBox::RejectRole);
        // Return must never throw away what was written.
        box->setDefaultButton(keep);
        connect(box, &QMessageBox::buttonClicked, this, [this, discard, saveDraft](QAbstractButton *b) {
            answer(b == discard ? Answer::discard : b == saveDraft ? Answer::save : Answer::keepWriting);
        });
    }
    plainMessageBox(box);
    box->open();
}

void ComposeView::answer(Answer answer)
{
    // The question is settled whichever way it was answered, so this comes before the branches,
    // some of which close the composer.
    m_question = Question::none;
    const QPointer<ComposeView> self = this;
    switch (answer) {
    case Answer::save:
        if (!m_mail)
            return;
        afterReading([this, self] {
            if (!m_mail)
                return;
            // Closes only after a save that succeeded. A failed one leaves the composer open with
            // the text still in it.
            startTask(m_model->save(m_mail.compose), this, [self](bool saved) {
                if (self && saved && self->m_host.close)
                    self->m_host.close();
            });
        });
        return;
    case Answer::dontSave:
        m_model->letGoOfTyped();
        if (m_host.close)
            m_host.close();
        return;
    case Answer::discard: {
        m_model->letGoOfTyped();
        // The saved copy goes on its own; the composer closes at once.
        if (m_mail && m_model->draft().savedAs) {
            // Mail and draft are copied because the composer closes right below, while the removal
            // may still be running.
            const ComposeMail mail = m_mail.compose;
            const Draft copy = m_model->draft();
            // The values go in as parameters, not as captures: a coroutine copies its parameters
            // into its own frame, while captures would die with this local lambda before the
            // removal is done.
            auto removal = [](ComposeMail mail, Draft copy) -> QCoro::Task<void> {
                if (mail)
                    co_await mail.savedDrafts->discardSavedDraft(copy);
            };
            startTask(removal(mail, copy));
        }
        if (m_host.close)
            m_host.close();
        return;
    }
    case Answer::cancel:
    case Answer::keepWriting: return;
    }
}

// ---- drops ----

void ComposeView::callEditor(const QString &function, const QStringList &arguments)
{
    // Calls made before the page is ready wait in a list, and the loaded handler in the
    // constructor makes them in order.
    if (!m_editor->isLoaded()) {
        m_waitingCalls.append({function, arguments});
        return;
    }
    // Calls are told apart by their number of arguments. Those with two go to a method of their
    // own, matched by name, so a new function with two arguments needs its own branch here.
    if (arguments.size() == 2 && function == u"swapSignature")
        m_controller->swapSignature(arguments[0], arguments[1]);
    else if (arguments.size() == 2 && function == u"replaceWritten")
        m_controller->replaceWritten(arguments[0], arguments[1]);
    else if (arguments.size() == 1)
        m_controller->call(function, arguments[0]);
    else if (arguments.isEmpty())
        m_controller->call(function);
}

void ComposeView::takeDroppedOnBody(const QList<QUrl> &urls)
{
    // The drop ends the drag, so the flag is cleared before anything else; otherwise the card
    // would stay over the composer when nothing usable was dropped.
    m_dragsOverBody = false;
    refreshDropOverlay();
    QStringList paths;
    for (const QUrl &url : urls)
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    // Pictures go into the message, everything else is attached.
    if (!paths.isEmpty() && !m_model->isSending())
        startTask(m_model->insertDropped(paths));
}

void ComposeView::takePasted(const EditorPasted &pasted)
{
    if (m_model->isSending())
        return;
    if (pasted.kind == EditorPasted::Kind::image) {
        // A pasted picture has no file behind it, so its bytes go in directly, labelled as PNG.
        // Pasted files take the same way as files dropped on the body.
        startTask(m_model->insertPicture(pasted.png, QStringLiteral("image/png")));
        return;
    }
    QStringList paths;
    for (const QUrl &url : pasted.files)
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    if (!paths.isEmpty())
        startTask(m_model->insertDropped(paths));
}

void ComposeView::refreshDropOverlay() { showDropOverlay(m_dragsOverBody || m_dragsOverWindow); }

void ComposeView::showDropOverlay(bool shown)
{
    // The overlay has no layout to size it, so it is fitted to the composer at each call, and
    // raised only when it shows, above the rows made before and after it.
    m_dropOverlay->setGeometry(rect());
    m_dropOverlay->setVisible(shown);
    if (shown)
        m_dropOverlay->raise();
}

void ComposeView::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag that is not accepted here brings no drop either, so text dragged over the composer,
    // or files during a send, show no card.
    if (!event->mimeData()->hasUrls() || m_model->isSending())
        return;
    event->acceptProposedAction();
    m_dragsOverWindow = true;
    refreshDropOverlay();
}

void ComposeView::dragLeaveEvent(QDragLeaveEvent *)
{
    m_dragsOverWindow = false;
    refreshDropOverlay();
}

void ComposeView::dropEvent(QDropEvent *event)
{
    // Both flags are cleared, since a drop ends the drag wherever it was last seen and no leave
    // event follows it.
    m_dragsOverWindow = false;
    m_dragsOverBody = false;
    refreshDropOverlay();
    const QStringList paths = droppedPaths(event->mimeData());
    if (paths.isEmpty() || m_model->isSending())
        return;
    // Accepted only once there is a local file to attach, so the source isn't told of a success
    // that brought nothing.
    event->acceptProposedAction();
    // Off the body everything is attached, pictures too.
    startTask(m_model->attach(paths));
}

void ComposeView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A hidden overlay needs no fitting, because showDropOverlay does it when it appears.
    if (m_dropOverlay->isVisible())
        m_dropOverlay->setGeometry(rect());
}

void ComposeView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The composer paints its own ground: the fields, the suggestions and the attachment row are
    // see-through and rely on this colour behind them.
    p.fillRect(rect(), ChoiceColors::cardColor().resolve(this));
}

} // namespace qb
