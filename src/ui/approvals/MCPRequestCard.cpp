/*
 * Shows the requests of AI apps that wait for the user's answer, one card at a time, in a window
 * that floats above the others. MCPApprovalWindow follows the waiting list: refresh() picks the
 * request to show, keeps the card if it is still the same request and makes a new one otherwise. A
 * card keeps its state in members and build() makes all its widgets anew from that state through
 * MCPRequestCardModel, so a change is made by setting a member and building again. Drafts, folder
 * counts and the answers run as coroutines that may outlast the card, so they check a QPointer
 * after waiting. Buttons work only after a one-second delay and once what the card must show has
 * been loaded.
 */
#include "ui/approvals/MCPRequestCard.h"

#include "platform/base/StartTask.h"
#include "core/AppLock.h"
#include "mail/store/StoreDirectory.h"
#include "mail/store/StoreSignals.h"
#include "mail/store/StoredMessages.h"
#include "mcp/MCPApprovals.h"
#include "platform/base/WorkPools.h"
#include "ui/approvals/MCPClientIcon.h"
#include "ui/approvals/MCPRequestCardModel.h"
#include "platform/userdefaults/UserDefaults.h"
#include "ui/kit/AppIconChoice.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QCoro/QCoroFuture>
#include <QGridLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QStyle>
#include <QScreen>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace qb {

namespace {

// Makes a label with its colour fixed in its own palette. Text can't be selected unless the caller
// turns that on afterwards, as the open message body does.
QLabel *label(const QString &text, qreal points, QFont::Weight weight, QColor color, Qt::Alignment align,
              bool wraps = true, bool italic = false)
{
    auto *l = new QLabel(text);
    QFont f = kitFont(points, weight);
    f.setItalic(italic);
    l->setFont(f);
    l->setWordWrap(wraps);
    l->setAlignment(align);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    // What an agent or a mail hands in is shown as the characters it is, never as markup.
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Plain text that wraps between words and, inside a word too long for the
// line (an address, a link), anywhere: nothing of it is ever cut off.
class WrappedText : public QWidget {
public:
    WrappedText(const QString &text, QFont font, QColor color, Qt::Alignment align) : m_text(text), m_color(color), m_align(align)
    {
        setFont(font);
        setObjectName(QStringLiteral("wrappedText"));
        // The text is painted and not held by a label, so the property is where it can be read
        // from outside.
        setProperty("plainText", text);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(std::ceil(layOut(width))); }
    // The hint is the text on one line, up to 356 pixels, which equals the card's width of 400
    // less its side margins of 22 each. A longer text gets the height it needs when wrapped at
    // 356. The extra pixel keeps a text that just fits from wrapping.
    QSize sizeHint() const override
    {
        const int width = std::min(QFontMetrics(font()).horizontalAdvance(m_text) + 1, 356);
        return {width, heightForWidth(width)};
    }
    // Kept small on purpose: a layout may narrow the widget to about four characters, since the
    // text can wrap anywhere.
    QSize minimumSizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.averageCharWidth() * 4, metrics.height()};
    }
protected:
    // Lays the text out as layOut() does, with the same font and options. The two must stay alike,
    // or the painted lines won't fit the height that was asked for.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(m_color);
        QTextLayout layout(m_text, font());
        prepare(layout);
        layout.beginLayout();
        qreal y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width());
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        layout.draw(&p, QPointF(0, 0));
    }

private:
    void prepare(QTextLayout &layout) const
    {
        QTextOption option(m_align);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
    }
    qreal layOut(int width) const
    {
        QTextLayout layout(m_text, font());
        prepare(layout);
        layout.beginLayout();
        qreal height = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A layout may ask about a width of 0; one pixel is the least that is used for
            // breaking lines.
            line.setLineWidth(std::max(1, width));
            height += line.height();
        }
        layout.endLayout();
        // The height is at least that of one line, so an empty text still takes up its row.
        return std::max<qreal>(height, QFontMetricsF(font()).height());
    }

    QString m_text;
    QColor m_color;
    Qt::Alignment m_align;
};

// Empties a layout for building it again: its widgets go (nested ones too,
// which deleting a nested layout would leave behind), and a nested layout is
// deleted once, since it is its own layout item.
void clearLayout(QLayout *layout)
{
    while (auto *item = layout->takeAt(0)) {
        if (auto *w = item->widget()) {
            // build() can run from a click on a button that sits in this very layout, such as the
            // one that shows the whole message. Deleting it here would destroy the sender in the
            // middle of its signal, so it is deleted later, and hidden now so that it isn't seen
            // beside its replacement.
            w->hide();
            w->deleteLater();
        }
        if (auto *l = item->layout()) {
            clearLayout(l);
            delete l;
            continue;
        }
        delete item;
    }
}

// The grey box behind the details.
class DetailsBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(Palette::text.resolve(this), 0.05));
        p.drawRoundedRect(QRectF(rect()), 9, 9);
    }
};

// A capsule mark of the facts grid.
class MarkLabel : public QLabel {
public:
    MarkLabel(const QString &text, QColor color) : QLabel(text), m_color(color)
    {
        setFont(kitFont(11.5, QFont::DemiBold));
        setTextFormat(Qt::PlainText);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, color);
        setPalette(p);
        // The margins leave room for the rounded ends; the capsule is painted over the whole
        // rectangle, with half its height as the radius.
        setContentsMargins(8, 2, 8, 2);
        setAlignment(Qt::AlignCenter);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(m_color, 0.13));
        const QRectF r(rect());
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        // The painter must be closed before QLabel paints the text, because a widget can't have
        // two active painters at once.
        p.end();
        QLabel::paintEvent(e);
    }

private:
    QColor m_color;
};

// The application's icon with the agent's badge over its corner: the agent
// application's own icon when it is installed, else the server tile.
class ClientIcon : public QWidget {
public:
    explicit ClientIcon(const QString &client)
    {
        setObjectName(QStringLiteral("clientIcon"));
        setFixedSize(60, 54);
        // A client that isn't recognised leaves the badge empty, and paintEvent() draws the server
        // tile in its place.
        if (const auto known = MCPClient::recognise(client))
            m_badge = MCPClientIcon::icon(known->kind(), 60);
    }
    bool hasAgentIcon() const { return m_badge.has_value(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The icon the user chose for the application.
        const QImage app = AppIcons::image(AppIcons::fromSetting(UserDefaults::standard().string(QStringLiteral("appIcon")).value_or(QString())), 100);
        // The pictures are laid out for the fixed size of 60 by 54: the application's icon fills
        // 50 by 50 from the top left, and a badge of 30 at (30, 24) ends exactly at the lower
        // right corner, (60, 54). The tile used without a badge is a little smaller and ends at
        // (58, 52).
        p.drawImage(QRectF(0, 0, 50, 50), app);
        if (m_badge) {
            p.drawImage(QRectF(30, 24, 30, 30), *m_badge);
            return;
        }
        const QRectF tile(32, 26, 26, 26);
        p.setBrush(Palette::surface.resolve(this));
        p.setPen(QPen(Palette::border.resolve(this), 1));
        p.drawRoundedRect(tile, 7, 7);
        const qreal s = 16 * scaled(1.0);
        IconSet::paint(p, QRectF(tile.center().x() - s / 2, tile.center().y() - s / 2, s, s),
                       QStringLiteral("cloud-server"), Palette::text.resolve(this));
    }

private:
    std::optional<QImage> m_badge;
};

} // namespace

// Builds the card at once with what is known and fills in the rest later: a draft for a request
// that composes, a message count for one about a folder. Both end in another build().
MCPRequestCard::MCPRequestCard(MCPApprovals *approvals, ApprovalMail mail, MCPRequest request, int position, int count,
                               std::function<void(int)> step, QWidget *parent)
    : QWidget(parent), m_approvals(approvals), m_mail(mail), m_request(std::move(request)), m_position(position),
      m_count(count), m_step(std::move(step))
{
    m_draft = new std::optional<Draft>();
    // The destroyed signal comes after the card's own members are gone, so the lambda holds the
    // pointer itself and doesn't read m_draft.
    connect(this, &QObject::destroyed, [d = m_draft] { delete d; });
    setFixedWidth(400);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(22, 34, 22, 18);
    m_layout->setSpacing(14);
    build();
    if (m_mail) {
        m_follow = new QTimer(this);
        m_follow->setSingleShot(true);
        // Changes in the mail store tend to come in bursts. The timer starts over with each one,
        // so the card is built once, 150 ms after the last.
        m_follow->setInterval(150);
        connect(m_follow, &QTimer::timeout, this, [this] { build(); });
        connect(m_mail.storeSignals, &StoreSignals::changed, this, [this](StoreSignals::Property property) {
            if (property == StoreSignals::Property::accounts || property == StoreSignals::Property::folders)
                m_follow->start();
        });
        connect(m_mail.storeSignals, &StoreSignals::messagesTickChanged, m_follow, qOverload<>(&QTimer::start));
    }
    // Load the draft, then wait one second before the buttons work.
    if (m_approvals && m_request.compose()) {
        // The lambda captures nothing and takes all it needs as parameters by value. A coroutine
        // keeps its parameters in its frame, while the captures would go with the temporary lambda
        // at the first wait.
        startTask([](QPointer<MCPRequestCard> self, QPointer<MCPApprovals> approvals, MCPRequest request) -> QCoro::Task<void> {
            auto whyNot = std::make_shared<QString>();
            // The draft may fail with a reason, which is written into the shared string. The
            // string is shared so that it lives as long as either side needs it.
            auto draft = co_await approvals->draft(request, whyNot);
            if (self && !draft)
                self->m_draftProblem = whyNot->isEmpty() ? QStringLiteral("Quillbox couldn't make this draft.") : *whyNot;
            // What the draft quotes of the message it answers, looked at
            // off the GUI thread: a quoted mail may be long or hostile.
            std::optional<DraftQuote> quote;
            if (draft && self) {
                // The worker thread gets its own copies of the draft and of the agent's words, so
                // it touches nothing that belongs to the card.
                const Draft made = *draft;
                const QString own = request.compose()->body;
                QFuture<std::optional<DraftQuote>> looking =
                    QtConcurrent::run(&longJobs(), [made, own] { return DraftQuote::of(made, own); });
                quote = co_await looking;
            }
            // The draft is handed over together with the finding about its quote. Until then
            // m_draft is empty and the main button stays off, so the user can't approve a draft
            // before the card can say what it quotes.
            if (self)
                self->setDraft(std::move(draft), std::move(quote));
        }(this, m_approvals, m_request));
    }
    if (std::holds_alternative<MCPRequest::Folder>(m_request.action)) {
        if (m_approvals) {
            startTask([](QPointer<MCPRequestCard> self, QPointer<MCPApprovals> approvals, MCPRequest request) -> QCoro::Task<void> {
                const auto total = co_await approvals->folderCount(request);
                if (!self)
                    co_return;
                // Counted means that an answer came, not that there is a number: the total may be
                // empty when the server can't say. The main button waits for this flag, not for
                // the total.
                self->m_counted = true;
                self->m_folderTotal = total;
                self->build();
            }(this, m_approvals, m_request));
        } else {
            m_counted = true;
        }
    }
    if (m_request.compose()) {
        // The user may take the account off the AI's list while the card waits.
        connect(&UserDefaults::standard(), &UserDefaults::valueChanged, this, [this](const QString &key) {
            if (key == QLatin1String("mcpAccounts"))
                build();
        });
    }
    waitASecond();
}

// Starts the second in which the buttons don't work, so that a click meant for something else
// doesn't answer a request that has just appeared. It doesn't repaint the buttons itself;
// recounted() builds the card right after it for that reason.
void MCPRequestCard::waitASecond()
{
    m_ready = false;
    // Only the newest wait may end the delay. If a second wait starts 0.8 s into the first, the
    // first timer fires at 1.0 s, finds round 1 against m_waits 2 and does nothing; the buttons
    // come on at 1.8 s.
    const int round = ++m_waits;
    QTimer::singleShot(1000, this, [this, round] {
        if (round != m_waits)
            return;
        m_ready = true;
        updateButtons();
    });
}

// Called when a press on the main button found more mail than the card had shown, or an answer
// that can't be compared with it. Nothing is removed then: the card says what changed and waits
// for a second press.
void MCPRequestCard::recounted(std::optional<qint64> total)
{
    const auto before = m_folderTotal;
    // The new total becomes the one shown, so the next press is compared with it. With 12 shown
    // and 15 found, the note says 3 more messages, and the next press goes through if the count is
    // still 15.
    m_folderTotal = total;
    m_recountNote = before && total
        ? (*total - *before == 1 ? QStringLiteral("1 more message came into the folder while this waited.")
                                 : QStringLiteral("%1 more messages came into the folder while this waited.").arg(*total - *before))
            + QStringLiteral(" Press again to remove it with them.")
        : total ? QStringLiteral("Its server counts the messages now. Press again to remove it with them.")
                : QStringLiteral("Its server can't say now how many messages the folder holds. Press again to remove it all the same.");
    // The press left m_working set. It is cleared here because the coroutine returns straight
    // after this call.
    m_working = false;
    waitASecond();
    build();
}

void MCPRequestCard::setPlace(int position, int count, std::function<void(int)> step)
{
    // The callback is taken even when the place is the same, because the window makes a new one at
    // each refresh. The return below then spares a rebuild, which would lose the scroll position
    // of an open body.
    m_step = std::move(step);
    if (position == m_position && count == m_count)
        return;
    m_position = position;
    m_count = count;
    build();
}

void MCPRequestCard::makeReady()
{
    // Ends the delay at once. The timer of the running wait still fires later, but finds nothing
    // left to change.
    m_ready = true;
    updateButtons();
}

void MCPRequestCard::setDraft(std::optional<Draft> draft, std::optional<DraftQuote> quote)
{
    *m_draft = std::move(draft);
    m_quote = std::move(quote);
    // An empty draft is built as well: the card then shows the reason kept in m_draftProblem, and
    // the main button stays off.
    build();
}

// Makes all widgets of the card anew from its members. What must survive a rebuild has to be a
// member, as the open body, the recount note, the delay and the running work are; anything held
// only in a widget is lost.
void MCPRequestCard::build()
{
    clearLayout(m_layout);
    MCPRequestCardModel model(m_request, m_mail, *m_draft);
    model.folderCounted = m_counted;
    model.folderTotal = m_folderTotal;
    model.quote = m_quote;
    // Read again at each build, so a change of the allowed accounts while the card waits shows up
    // here.
    model.allowedAccounts = UserDefaults::standard().stringArray(QStringLiteral("mcpAccounts"));
    if (!m_draftProblem.isEmpty())
        model.draftProblem = m_draftProblem;
    if (m_approvals)
        model.appStarted = m_approvals->startedAt();
    // Kept in a member because updateButtons() runs also between builds, when the model is gone.
    m_problem = model.problem().has_value();
    if (m_mail)
        model.writtenCount = [mail = m_mail](const QString &address) {
            // Counts the sent messages that went to the address, in To or Cc and whatever its
            // letter case. The break makes a message count once: one that names the address in
            // both To and Cc adds 1, not 2.
            qsizetype n = 0;
            for (const auto &f : mail.directory->folders()) {
                if (f.role != MailFolder::Role::sent)
                    continue;
                for (auto slot : mail.stored->inFolder(f.id())) {
                    const auto &m = mail.stored->at(slot);
                    for (const auto &to : m->to + m->cc)
                        if (to.email.compare(address, Qt::CaseInsensitive) == 0) {
                            ++n;
                            break;
                        }
                }
            }
            return n;
        };
    const QColor text = Palette::text.resolve(this), secondary = Palette::secondaryText.resolve(this);

    auto *icon = new ClientIcon(model.clientName());
    m_layout->addWidget(icon, 0, Qt::AlignHCenter);
    // Wrapped anywhere, never cut: a long folder's or event's name is read whole.
    auto *headline = new WrappedText(model.headline(), kitFont(15, QFont::DemiBold), text, Qt::AlignHCenter);
    m_layout->addWidget(headline);
    if (const auto context = model.contextLineHtml(text.name())) {
        auto *line = label(*context, 12, QFont::Normal, secondary, Qt::AlignHCenter);
        line->setObjectName(QStringLiteral("contextLine"));
        // label() sets plain text, so the format is changed after it. This is the one line of the
        // card shown as markup; the model builds that markup, with the text colour passed to it.
        line->setTextFormat(Qt::RichText);
        m_layout->addWidget(line);
    }
    QFont reasonFont = kitFont(12);
    reasonFont.setItalic(true);
    m_layout->addWidget(new WrappedText(model.reason(), reasonFont, text, Qt::AlignHCenter));
    if (const auto waited = model.waitedLine()) {
        auto *line = label(*waited, 12, QFont::Normal, Palette::warning(), Qt::AlignHCenter);
        line->setObjectName(QStringLiteral("waitedLine"));
        m_layout->addWidget(line);
    }

    const auto eventDetails = model.eventDetails();
    // Decides whether the grey box is shown and with it which branch fills it: the message for a
    // compose request, the path for a folder, the facts for other requests that have event
    // details, and rows of messages for an update without such details.
    const bool hasDetails = model.isCompose() || std::holds_alternative<MCPRequest::Update>(m_request.action)
        || !eventDetails.isEmpty();
    if (hasDetails) {
        auto *box = new DetailsBox;
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(12, 10, 12, 10);
        v->setSpacing(4);
        if (model.isCompose()) {
            v->addWidget(label(model.subject(), 13, QFont::DemiBold, text, Qt::AlignLeft));
            if (const auto files = model.fileNames(); !files.isEmpty()) {
                auto *row = new QHBoxLayout;
                row->setSpacing(5);
                auto *clip = new QLabel;
                const int side = int(scaled(12.0));
                clip->setPixmap(IconSet::pixmap(QStringLiteral("attachment-02"), QSizeF(side, side), secondary, devicePixelRatioF()));
                row->addWidget(clip, 0, Qt::AlignTop);
                auto *names = label(files.join(QStringLiteral(", ")), 12, QFont::Normal, secondary, Qt::AlignLeft);
                names->setMaximumHeight(QFontMetrics(names->font()).lineSpacing() * 2 + 2);
                row->addWidget(names, 1);
                v->addLayout(row);
            }
            auto *body = label(m_expanded ? model.wholeBody() : model.bodyPreview(), 13, QFont::Normal, secondary, Qt::AlignLeft);
            body->setObjectName(QStringLiteral("body"));
            if (m_expanded) {
                body->setTextInteractionFlags(Qt::TextSelectableByMouse);
                auto *scroll = new QScrollArea;
                scroll->setWidget(body);
                scroll->setWidgetResizable(true);
                scroll->setFrameShape(QFrame::NoFrame);
                // An open message gets at most 240 pixels and scrolls inside them, so that the
                // buttons below stay within reach.
                scroll->setMaximumHeight(240);
                v->addWidget(scroll);
            } else {
                // The closed body is held to two lines of its font, with 2 pixels to spare.
                body->setMaximumHeight(QFontMetrics(body->font()).lineSpacing() * 2 + 2);
                v->addWidget(body);
                // The quote goes with the agent's words: the card says so under them.
                if (const auto quoted = model.quoteLine()) {
                    auto *line = label(*quoted, 12, QFont::Normal, secondary, Qt::AlignLeft, true, true);
                    line->setObjectName(QStringLiteral("quoteLine"));
                    v->addWidget(line);
                }
            }
            auto *more = new QPushButton(m_expanded ? tr("Hide message") : tr("Show whole message"));
            more->setFlat(true);
            more->setFont(kitFont(12));
            more->setCursor(Qt::PointingHandCursor);
            QPalette p = more->palette();
            p.setColor(QPalette::ButtonText, accentTint());
            more->setPalette(p);
            more->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; }"));
            connect(more, &QPushButton::clicked, this, [this] {
                m_expanded = !m_expanded;
                // The flag outlives the widgets: build() reads it to choose between the whole body
                // and the preview, and to name this button.
                build();
            });
            v->addWidget(more, 0, Qt::AlignLeft);
        } else if (!eventDetails.isEmpty() && std::holds_alternative<MCPRequest::Folder>(m_request.action)) {
            // A folder's path has no spaces to wrap at: it wraps anywhere, whole.
            for (const auto &fact : eventDetails) {
                v->addWidget(label(fact.label, 12, QFont::DemiBold, secondary, Qt::AlignLeft, false));
                auto *value = new WrappedText(fact.value, kitFont(13), text, Qt::AlignLeft);
                value->setObjectName(QStringLiteral("folderPath"));
                v->addWidget(value);
            }
        } else if (!eventDetails.isEmpty()) {
            for (const auto &fact : eventDetails) {
                v->addWidget(label(fact.label, 12, QFont::DemiBold, secondary, Qt::AlignLeft, false));
                auto *value = label(fact.value, 13, QFont::Normal, text, Qt::AlignLeft);
                value->setObjectName(QStringLiteral("eventDetail"));
                value->setTextInteractionFlags(Qt::TextSelectableByMouse);
                // Long notes scroll inside the card, never past the screen.
                auto *scroll = new QScrollArea;
                scroll->setWidget(value);
                scroll->setWidgetResizable(true);
                scroll->setFrameShape(QFrame::NoFrame);
                scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                // On the box's own grey.
                scroll->viewport()->setAutoFillBackground(false);
                value->setAutoFillBackground(false);
                scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
                // The height is measured for a width of 330 and then fixed by setting the least
                // and the greatest to the same value. A value 100 tall gets 104; one 500 tall gets
                // 240 and scrolls.
                const int tall = std::min(240, value->heightForWidth(330) + 4);
                scroll->setMinimumHeight(tall);
                scroll->setMaximumHeight(tall);
                v->addWidget(scroll);
            }
        } else {
            for (const auto &row : model.messageRows()) {
                auto *h = new QHBoxLayout;
                h->setSpacing(6);
                h->addWidget(label(row.sender, 13, QFont::DemiBold, text, Qt::AlignLeft, false));
                auto *subject = label(row.subject, 13, QFont::Normal, secondary, Qt::AlignLeft, false);
                // With its width hint ignored the subject takes what the sender leaves, so a long
                // one can't push the row past the card's fixed width.
                subject->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                h->addWidget(subject, 1);
                v->addLayout(h);
            }
            if (const auto more = model.moreMessages(); more > 0)
                v->addWidget(label(tr("and %1 more").arg(more), 13, QFont::Normal, secondary, Qt::AlignLeft));
        }
        m_layout->addWidget(box);
    }

    if (model.isCompose()) {
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(7);
        // Each fact takes two rows of the grid, itself and the divider under it: the first fact is
        // in rows 0 and 1, the second in 2 and 3.
        int row = 0;
        for (const auto &fact : model.facts()) {
            auto *name = label(fact.label, 13, QFont::Normal, secondary, Qt::AlignLeft | Qt::AlignTop, false);
            name->setFixedWidth(84);
            grid->addWidget(name, row, 0);
            grid->addWidget(new WrappedText(fact.value, kitFont(13), text, Qt::AlignLeft), row, 1);
            // There are two colours only: a tone other than good is shown as a warning.
            const QColor tone = fact.tone == MCPRequestCardModel::Mark::good ? Palette::success() : Palette::warning();
            if (!fact.mark.isEmpty())
                grid->addWidget(new MarkLabel(fact.mark, tone), row, 2, Qt::AlignRight | Qt::AlignTop);
            auto *divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(Palette::line.resolve(this).name()));
            grid->addWidget(divider, row + 1, 0, 1, 3);
            row += 2;
        }
        grid->setColumnStretch(1, 1);
        m_layout->addLayout(grid);
    }

    // Both notes can stand here at once, the one from the recount first. Either may be empty and
    // is then left out.
    for (const QString &note : {m_recountNote, model.problem().value_or(QString())}) {
        if (note.isEmpty())
            continue;
        auto *line = label(note, 12, QFont::Normal, Palette::warning(), Qt::AlignHCenter);
        line->setObjectName(QStringLiteral("problemLine"));
        m_layout->addWidget(line);
    }

    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    m_primary = new PillButton(model.primaryTitle(), nullptr, true, ControlSize::large);
    m_primary->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_primary, &QPushButton::clicked, this, [this] {
        // The conditions are checked again at the click, since the state may have changed after
        // the button was last updated. isEnabled() brings in the rest of what updateButtons() asks
        // for: a draft, a count and no problem.
        if (!m_ready || m_working || !m_approvals || !m_primary->isEnabled())
            return;
        // Set before the coroutine starts, so that a second click while it waits does nothing. As
        // a member it also keeps the buttons off if the card is built again meanwhile.
        m_working = true;
        updateButtons();
        startTask([](QPointer<MCPRequestCard> self, QPointer<MCPApprovals> approvals, MCPRequest request,
           std::optional<qint64> shown) -> QCoro::Task<void> {
            // A folder's mail is counted again at the press: what arrived
            // while the card waited would go with it unseen.
            if (std::holds_alternative<MCPRequest::Folder>(request.action)) {
                const auto now = co_await approvals->folderCount(request);
                // The user may have closed the card or the approvals object may have gone during
                // the count; without both there is nothing to go on with.
                if (!self || !approvals)
                    co_return;
                // Tells whether the folder may hold more than the user was shown. With 12 shown,
                // 15 now stops the removal, while 12 or 10 lets it go on. A count that appears
                // where there was none, or is missing where there was one, stops it too; with no
                // number either time it goes on.
                const bool grew = now ? (!shown || *now > *shown) : shown.has_value();
                if (grew) {
                    self->recounted(now);
                    co_return;
                }
            }
            co_await approvals->perform(request);
            // Once the request is carried out the card may be gone. If it is still there, its
            // buttons are released again.
            if (self) {
                self->m_working = false;
                self->updateButtons();
            }
        }(this, m_approvals, m_request, m_folderTotal));
    });
    buttons->addWidget(m_primary);
    // clearLayout() has sent the former button off to be deleted. Without this reset a card that
    // no longer offers editing would keep a pointer to it, and updateButtons() would use it.
    m_edit = nullptr;
    if (model.offersEdit()) {
        m_edit = new PillButton(tr("Edit…"), nullptr, false, ControlSize::large);
        m_edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(m_edit, &QPushButton::clicked, this, [this] {
            if (!m_ready || m_working || !m_approvals)
                return;
            m_working = true;
            updateButtons();
            startTask([](QPointer<MCPRequestCard> self, QPointer<MCPApprovals> approvals, MCPRequest request) -> QCoro::Task<void> {
                co_await approvals->edit(request);
                if (self) {
                    self->m_working = false;
                    self->updateButtons();
                }
            }(this, m_approvals, m_request));
        });
        buttons->addWidget(m_edit);
    }
    m_turnDown = new PillButton(tr("Turn Down"), nullptr, false, ControlSize::large);
    m_turnDown->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_turnDown, &QPushButton::clicked, this, [this] {
        if (!m_ready || m_working || !m_approvals)
            return;
        // Turning down needs neither draft nor count, so a request can be refused while these are
        // still loading or have failed.
        m_approvals->finish(m_request, MCPAnswer::Outcome::rejected, QString());
    });
    buttons->addWidget(m_turnDown);
    m_layout->addLayout(buttons);

    if (m_count >= 2) {
        auto *pager = new QHBoxLayout;
        pager->setSpacing(6);
        auto *back = new QPushButton(QStringLiteral("‹"));
        auto *next = new QPushButton(QStringLiteral("›"));
        for (auto *b : {back, next}) {
            b->setFlat(true);
            b->setFixedWidth(24);
        }
        back->setEnabled(m_position > 0);
        next->setEnabled(m_position + 1 < m_count);
        // The callback is looked up at the click, so the one that setPlace() stored last is used.
        // It leads to a new card in the window, which is why the window deletes the old card later
        // and not during this click.
        connect(back, &QPushButton::clicked, this, [this] { m_step(-1); });
        connect(next, &QPushButton::clicked, this, [this] { m_step(+1); });
        pager->addStretch();
        pager->addWidget(back);
        // Positions count from 0 and are shown from 1: position 0 of 3 reads "1 of 3 requests".
        pager->addWidget(label(tr("%1 of %2 requests").arg(m_position + 1).arg(m_count), 12, QFont::Normal, secondary,
                               Qt::AlignCenter, false));
        pager->addWidget(next);
        pager->addStretch();
        m_layout->addLayout(pager);
    }
    // The new buttons start out enabled, so the delay, running work and missing parts are applied
    // to them before the user can press.
    updateButtons();
}

// Turns the buttons on and off by the card's state. All of them wait for the delay and for running
// work. The main button also needs the draft or the count its request calls for, and no problem;
// editing needs the draft but isn't held back by a problem.
void MCPRequestCard::updateButtons()
{
    const bool usable = m_ready && !m_working;
    const bool needsDraft = m_request.compose() != nullptr;
    const bool needsCount = std::holds_alternative<MCPRequest::Folder>(m_request.action);
    if (m_primary)
        m_primary->setEnabled(usable && (!needsDraft || m_draft->has_value()) && (!needsCount || m_counted) && !m_problem);
    if (m_edit)
        m_edit->setEnabled(usable && (!needsDraft || m_draft->has_value()));
    if (m_turnDown)
        m_turnDown->setEnabled(usable);
}

void MCPRequestCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Palette::surface.resolve(this));
}

MCPApprovalWindow::MCPApprovalWindow(MCPApprovals *approvals, ApprovalMail mail, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint),
      m_approvals(approvals), m_mail(mail)
{
    setWindowTitle(tr("Requests from AI Apps"));
    // Floats above the user's work without taking the keyboard from it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The window takes its size from its content and can't be resized by hand, so fitToScreen()
    // sets the size of the scroll area and the window follows.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("cardScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->hide();
    m_layout->addWidget(m_scroll);
    if (m_approvals)
        connect(m_approvals, &MCPApprovals::waitingChanged, this, &MCPApprovalWindow::refresh);
    // Requests may have been waiting before the window was made, and waitingChanged won't come for
    // those.
    refresh();
}

// Sets what is shown instead of the card while the application is locked. The window owns the
// cover and deletes the former one here, so a call must bring a new cover or null, not the one
// already set.
void MCPApprovalWindow::setLockCover(AppLock *lock, QWidget *cover)
{
    if (m_lock)
        disconnect(m_lock, nullptr, this, nullptr);
    delete m_cover;
    m_lock = lock;
    m_cover = cover;
    if (m_cover) {
        m_cover->setFixedWidth(400);
        m_cover->setMinimumHeight(360);
        // Placed above the scroll area; updateCover() shows one or the other.
        m_layout->insertWidget(0, m_cover);
    }
    if (m_lock)
        connect(m_lock, &AppLock::isLockedChanged, this, &MCPApprovalWindow::updateCover);
    // The lock may be closed already, in which case no signal would come to cover the card.
    updateCover();
}

bool MCPApprovalWindow::isCovered() const
{
    return m_lock && m_lock->isLocked();
}

void MCPApprovalWindow::updateCover()
{
    const bool covered = isCovered();
    if (m_cover)
        m_cover->setVisible(covered);
    if (m_card)
        m_card->setVisible(!covered);
    // The scroll area needs both a card and an open lock. It is hidden as well as the card, since
    // its fixed size would otherwise keep room in the window.
    m_scroll->setVisible(m_card && !covered);
    // Without a cover to show, a locked window shows nothing at all.
    if (covered && !m_cover)
        hide();
}

// Takes the card out of the window and deletes it later, because this may run from a click on one
// of its own buttons. m_card still points to it afterwards, so the caller must set it anew.
void MCPApprovalWindow::dropCard(MCPRequestCard *card)
{
    // Out of the window at once, so that it never shows two cards.
    if (m_scroll->widget() == card)
        m_scroll->takeWidget();
    // Layout events of a card on its way out must not start another fitting of the window.
    card->removeEventFilter(this);
    card->hide();
    card->deleteLater();
    m_scroll->hide();
}

bool MCPApprovalWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The card grows when its draft comes or its body opens.
    if (watched == m_card && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, &MCPApprovalWindow::fitToScreen);
    // The filter sees the event before the card does. That is why the fitting is put off to the
    // next turn of the event loop, when the card has its new size, and why the event is passed on.
    return QWidget::eventFilter(watched, event);
}

// Gives the scroll area the height of the card, or of the screen if the card is taller, and then
// brings the window back onto the screen.
void MCPApprovalWindow::fitToScreen()
{
    if (!m_card)
        return;
    const QScreen *shown = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect room = shown ? shown->availableGeometry() : QRect(0, 0, 400, 100000);
    // Room for the window's title bar above it.
    const int most = std::max(200, room.height() - 48);
    const int tall = m_card->hasHeightForWidth() ? m_card->heightForWidth(m_card->width()) : m_card->sizeHint().height();
    // On a screen with 1040 pixels of room, most is 992. A card 700 tall is shown whole without a
    // bar; one 1200 tall gets 992 and scrolls.
    const bool scrolls = tall > most;
    // The bar's width is added to the card's, since the card is of fixed width and would otherwise
    // lose its right edge under the bar.
    const int bar = scrolls ? m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll) : 0;
    m_scroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_scroll->setFixedSize(m_card->width() + bar, std::min(tall, most));
    adjustSize();
    // And the whole window on the screen.
    if (isVisible() && shown) {
        const QRect frame = frameGeometry();
        // QRect::bottom() is the last row inside, hence the + 1. With room from 0 to 1039 and a
        // frame 900 tall at 300, the lowest top is 140 and the window moves up to it. For a frame
        // taller than the room the outer max keeps the upper limit from falling below the lower
        // one, which std::clamp needs.
        const int top = std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() + 1 - frame.height()));
        if (top != frame.top())
            move(pos().x(), pos().y() + top - frame.top());
    }
}

void MCPApprovalWindow::showRequest(int index)
{
    m_index = std::max(0, index);
    // Without an id to compare with, refresh() makes a new card. An index past the end is brought
    // back there as well.
    m_shownID.clear();
    refresh();
}

// Brings the window in line with the waiting list. It runs at each change of the list and after a
// step to another request.
void MCPApprovalWindow::refresh()
{
    const auto waiting = m_approvals ? m_approvals->waiting() : QList<MCPRequest>();
    const int count = int(waiting.size());
    // With 3 requests and m_index 5 the last one, 2, is shown. This happens when requests before
    // or at the index have been answered.
    const int shown = std::max(0, std::min(m_index, count - 1));
    if (count == 0) {
        if (m_card)
            dropCard(m_card);
        m_card = nullptr;
        m_shownID.clear();
        return;
    }
    const auto &request = waiting[shown];
    // The step starts from the index actually shown, not from m_index, which may lie past the end.
    auto step = [this, shown](int offset) { showRequest(shown + offset); };
    // The same request keeps its card (its draft, delay and expanded body); only its place changes.
    if (m_card && m_shownID == request.id) {
        m_card->setPlace(shown, count, step);
        return;
    }
    if (m_card)
        dropCard(m_card);
    m_shownID = request.id;
    m_card = new MCPRequestCard(m_approvals, m_mail, request, shown, count, step);
    m_scroll->setWidget(m_card);
    m_card->installEventFilter(this);
    // The scroll area is hidden from the start and after dropCard(); this shows it again, unless
    // the lock is closed. The card is fitted after that.
    updateCover();
    fitToScreen();
}

} // namespace qb
