/*
 * Lays out the screenshot editor, with a toolbar, the page under a loading cover and a bottom bar,
 * and keeps it in step with a ScreenshotModel. Clicks and shortcuts call the model, except undo
 * and redo, which go as commands to the model's web view. The model's changed signal runs
 * follow(), which sets the controls from the model's state, so handlers need not update the
 * widgets themselves. The constructor calls follow() once at its end, when all the widgets it
 * touches exist. Without a model the handlers do nothing.
 */
#include "ui/screenshots/ScreenshotEditor.h"

#include "ui/kit/Appearance.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/IconSet.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/QuickTip.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/ToolButtons.h"
#include "ui/kit/PlainText.h"
#include "ui/screenshots/ScreenshotModel.h"
#include "ui/screenshots/ScreenshotWebView.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace qb {

namespace {

constexpr DynamicColor primaryText = dynamicGrey(0xED, 0x17);
constexpr DynamicColor mutedText = dynamicGrey(0xA3, 0x73);
constexpr DynamicColor ruleColor = dynamicGrey(0x38, 0xED);
constexpr DynamicColor pageWellColor = dynamicGrey(0x34, 0xE9);

QColor swatchColour(ScreenshotTint tint) { return QColor::fromRgb(ink(tint)); }

// One swatch: a 16-point circle of the tint with 3 points around it, ringed
// when it is the bound tint.
class Swatch : public QAbstractButton {
public:
    Swatch(ScreenshotTint tint, QWidget *parent) : QAbstractButton(parent), m_tint(tint)
    {
        // 16 for the circle and 3 on either side make 22.
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(title(tint));
    }
    // A plain field: whoever changes it must also call update(), as follow() does.
    bool ringed = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(swatchColour(m_tint));
        p.drawEllipse(QRectF(3, 3, 16, 16));
        if (ringed) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(primaryText.resolve(this), 1.5));
            // The pen is centred on the outline, so an inset of 0.75, half its width, puts the
            // ring's outer edge right at the widget's edge.
            p.drawEllipse(QRectF(0.75, 0.75, 20.5, 20.5));
        }
    }
    // Only the round area of radius 11 takes clicks; the corners of the square do not.
    bool hitButton(const QPoint &pos) const override { return QLineF(pos, QPointF(11, 11)).length() <= 11; }

private:
    ScreenshotTint m_tint;
};

// One segment of a segmented choice: the chosen one stands out on the
// control's ground.
class Segment : public QAbstractButton {
public:
    Segment(const QString &title, bool first, bool last, QWidget *parent)
        : QAbstractButton(parent), m_first(first), m_last(last)
    {
        setText(title);
        setCheckable(true);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setFont(kitFont(12));
        setAccessibleName(title);
    }
    QSize sizeHint() const override
    {
        // Leaves 11 on each side of the title and 4 above and below.
        return {fontMetrics().horizontalAdvance(text()) + 22, fontMetrics().height() + 8};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ColorScheme s = schemeOf(this);
        const QColor ground = s == ColorScheme::dark ? QColor(0x2c, 0x2c, 0x2c) : QColor(0xee, 0xee, 0xee);
        const QColor chosen = s == ColorScheme::dark ? QColor(0x5c, 0x5c, 0x5c) : QColor(0xff, 0xff, 0xff);
        const QColor edge = ruleColor.resolve(s);
        // Half a pixel in, so the one-pixel outline falls on whole pixels instead of smearing over
        // two.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        const qreal radius = 6;
        // Round only the outer corners of the control.
        path.addRoundedRect(r.adjusted(m_first ? 0 : -radius, 0, m_last ? 0 : radius, 0), radius, radius);
        // On an inner side the path runs one radius, 6, past the widget. Cutting it at the edge
        // leaves that side straight, so neighbouring segments read as one control.
        p.setClipRect(rect());
        p.fillPath(path, ground);
        if (isChecked()) {
            QPainterPath inner;
            // An inset of 2 and a radius of 4 keep the chosen patch's corners parallel to the
            // outer ones of radius 6.
            inner.addRoundedRect(r.adjusted(2, 2, -2, -2), radius - 2, radius - 2);
            p.fillPath(inner, chosen);
        }
        p.setPen(QPen(edge, 1));
        p.drawPath(path);
        p.setPen(isEnabled() ? primaryText.resolve(s) : mutedText.resolve(s));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool m_first, m_last;
};

// A segmented choice of two.
class Segments : public QWidget {
public:
    Segments(const QStringList &titles, QWidget *parent) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        group = new QButtonGroup(this);
        // Checking one segment unchecks the other, so follow() only has to check the right one.
        group->setExclusive(true);
        for (int i = 0; i < titles.size(); ++i) {
            auto *b = new Segment(titles[i], i == 0, i == titles.size() - 1, this);
            // The ID is the title's place in the list; the click handlers of both segmented
            // controls rely on it.
            group->addButton(b, i);
            row->addWidget(b);
            buttons << b;
        }
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QButtonGroup *group;
    QList<QAbstractButton *> buttons;
};

class Hairline : public QWidget {
public:
    explicit Hairline(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), ruleColor.resolve(this)); }
};

// The page area's ground, and the cover shown over the page until it is ready.
class Well : public QWidget {
public:
    explicit Well(QWidget *parent) : QWidget(parent) { setAutoFillBackground(false); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), pageWellColor.resolve(this)); }
};

} // namespace

QString ScreenshotEditor::hint(const ScreenshotModel &model)
{
    switch (model.tool()) {
    case ScreenshotModel::Tool::hide:
        return model.hideStyle() == ScreenshotHideStyle::stars
            ? tr("Select text, or click a word, to turn it into stars. Click a picture to blur it.")
            : tr("Drag over a part, or click a word or a picture, to cover it with a black bar.");
    case ScreenshotModel::Tool::highlight: return tr("Select text, or click a word, to highlight it.");
    case ScreenshotModel::Tool::text:
        return tr("Click where the text goes; Return places it. Click a text to change it, drag to move it.");
    }
    // Reached only if the tool is none of the three above.
    return {};
}

// No value means the count is not known yet, which is different from zero. With 3 left the title
// reads "Hide Personal Details (3)"; with 0 it says that none are left.
QString ScreenshotEditor::hideButtonTitle(std::optional<int> personalLeft)
{
    if (!personalLeft)
        return tr("Reading the Words…");
    if (*personalLeft > 0)
        return tr("Hide Personal Details (%1)").arg(*personalLeft);
    return tr("No Personal Details Left");
}

ScreenshotEditor::ScreenshotEditor(ScreenshotModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // ---- the toolbar ----
    m_toolbar = new QWidget(this);
    auto *bar = new QHBoxLayout(m_toolbar);
    bar->setContentsMargins(14, 10, 14, 10);
    bar->setSpacing(10);
    auto *tools = new ToolGroup(true, m_toolbar);
    // The order must match the values of ScreenshotModel::Tool: a click casts the index to a tool,
    // and follow() compares the tool with the index.
    const std::pair<QString, HugeIcon> toolItems[3] = {
        {tr("Hide"), HugeIcon::hide}, {tr("Highlight"), HugeIcon::highlighter}, {tr("Text"), HugeIcon::textFont}};
    for (int i = 0; i < 3; ++i) {
        auto *b = new ToolButton(toolItems[i].first, toolItems[i].second, tools);
        b->setCheckable(true);
        b->setAccessibleName(toolItems[i].first);
        tools->addItem(b);
        m_tools << b;
        connect(b, &QAbstractButton::clicked, this, [this, i] {
            if (m_model)
                m_model->setTool(ScreenshotModel::Tool(i));
            // A click on the chosen tool keeps it chosen.
            follow();
        });
    }
    bar->addWidget(tools);
    auto *style = new Segments({title(ScreenshotHideStyle::stars), title(ScreenshotHideStyle::bar)}, m_toolbar);
    m_style = style;
    // Stars first, bar second, as in the titles above; follow() picks the button to check by this
    // order.
    m_styleButtons = {style->buttons[0], style->buttons[1]};
    // idClicked comes from clicks and not from setChecked(), so follow() can set the segments
    // without calling back into the model.
    connect(style->group, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_model)
            m_model->setHideStyle(id == 0 ? ScreenshotHideStyle::stars : ScreenshotHideStyle::bar);
    });
    bar->addWidget(style);
    m_swatchRow = new QWidget(m_toolbar);
    auto *swatchLayout = new QHBoxLayout(m_swatchRow);
    swatchLayout->setContentsMargins(0, 0, 0, 0);
    swatchLayout->setSpacing(8);
    // The order must match the values of ScreenshotTint, because follow() turns a swatch's index
    // back into a tint to decide which one is ringed.
    for (auto tint : {ScreenshotTint::yellow, ScreenshotTint::red, ScreenshotTint::blue, ScreenshotTint::green}) {
        auto *s = new Swatch(tint, m_swatchRow);
        swatchLayout->addWidget(s);
        m_swatches << s;
        connect(s, &QAbstractButton::clicked, this, [this, tint] {
            if (!m_model)
                return;
            // Text and highlight each keep their own tint, so a swatch changes only the one for
            // the tool in use.
            if (m_model->tool() == ScreenshotModel::Tool::text)
                m_model->setTextTint(tint);
            else
                m_model->setHighlightTint(tint);
        });
    }
    bar->addWidget(m_swatchRow);
    bar->addStretch(1);
    bar->addSpacing(8);
    auto *look = new Segments({tr("Light"), tr("Dark")}, m_toolbar);
    m_look = {look->buttons[0], look->buttons[1]};
    // ID 1 is the second title, Dark.
    connect(look->group, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_model)
            m_model->setDark(id == 1);
    });
    bar->addWidget(look);
    auto *history = new ToolGroup(true, m_toolbar);
    m_undo = new ToolButton(tr("Undo"), HugeIcon::undo, history);
    m_redo = new ToolButton(tr("Redo"), HugeIcon::redo, history);
    history->addItem(m_undo);
    history->addItem(m_redo);
    // Undo and redo run in the page, while the model's canUndo() and canRedo() decide whether the
    // buttons are on.
    connect(m_undo, &QAbstractButton::clicked, this, [this] { runPageCommand(QStringLiteral("quillbox.undo()")); });
    connect(m_redo, &QAbstractButton::clicked, this, [this] { runPageCommand(QStringLiteral("quillbox.redo()")); });
    bar->addWidget(history);
    auto *picture = new ToolGroup(true, m_toolbar);
    m_pictureGroup = picture;
    m_copy = new ToolButton(tr("Copy"), HugeIcon::copy, picture);
    // Copy and Copied are two buttons sharing one place: follow() shows one and hides the other.
    m_copied = new ToolButton(tr("Copied"), HugeIcon::tick, picture);
    m_save = new ToolButton(tr("Save…"), HugeIcon::downloads, picture);
    picture->addItem(m_copy);
    picture->addItem(m_copied);
    picture->addItem(m_save);
    // This desktop has no share sheet to hand the picture to: the button
    // stays, off, and says how to share it instead.
    m_share = new ToolButton(tr("Share"), HugeIcon::share, picture);
    m_share->setEnabled(false);
    m_share->setToolTip(tr("This desktop has no share sheet. Copy the picture or save it, then share it from there."));
    m_share->setAccessibleDescription(m_share->toolTip());
    picture->addItem(m_share);
    // Both copy, so a click while the tick is showing copies again.
    for (ToolButton *b : {m_copy, m_copied})
        connect(b, &QAbstractButton::clicked, this, [this] {
            if (m_model)
                m_model->copyPicture();
        });
    connect(m_save, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->savePicture();
    });
    bar->addWidget(picture);
    column->addWidget(m_toolbar);
    column->addWidget(new Hairline(this));

    // ---- the page ----
    m_pageArea = new Well(this);
    m_pageStack = new QStackedLayout(m_pageArea);
    // StackAll keeps every layer visible, so the web view can be laid out while the cover lies
    // over it; the default mode would hide all but the current widget.
    m_pageStack->setStackingMode(QStackedLayout::StackAll);
    m_loading = new Well(m_pageArea);
    auto *loading = new QVBoxLayout(m_loading);
    loading->addStretch(1);
    auto *spinner = new Spinner(m_loading, ControlSize::small);
    loading->addWidget(spinner, 0, Qt::AlignHCenter);
    loading->addSpacing(10);
    auto *taking = new QLabel(tr("Taking the picture…"), m_loading);
    taking->setTextFormat(Qt::PlainText);
    taking->setFont(kitFont(13));
    taking->setAlignment(Qt::AlignHCenter);
    // follow() finds this label by its object name to colour it, so the name must stay the same in
    // both places.
    taking->setObjectName(QStringLiteral("muted"));
    loading->addWidget(taking);
    loading->addStretch(1);
    m_pageStack->addWidget(m_loading);
    column->addWidget(m_pageArea, 1);
    column->addWidget(new Hairline(this));

    // ---- the bottom bar ----
    m_bottom = new QWidget(this);
    auto *bottom = new QHBoxLayout(m_bottom);
    bottom->setContentsMargins(14, 8, 14, 8);
    bottom->setSpacing(14);
    m_hint = new QLabel(m_bottom);
    m_hint->setFont(kitFont(12));
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setMinimumWidth(40);
    // The hint's own length is ignored, so a long sentence cannot force the window wider; follow()
    // shortens the text to the width the label has.
    m_hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bottom->addWidget(m_hint, 1);
    bottom->addSpacing(8);
    m_drawing = new Spinner(m_bottom, ControlSize::small);
    bottom->addWidget(m_drawing);
    // Starts without a title; follow() fills it in from the count of personal details.
    m_hide = new PillButton(QString(), m_bottom, false, ControlSize::small);
    m_hide->setIcon(QIcon(IconSet::pixmap(HugeIcon::privacy, QSizeF(14, 14), primaryText.resolve(this), devicePixelRatioF())));
    connect(m_hide, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->hidePersonalDetails();
    });
    bottom->addWidget(m_hide);
    column->addWidget(m_bottom);

    // ---- shortcuts anywhere in the window ----
    auto *undo = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), this);
    connect(undo, &QShortcut::activated, this, [this] { runPageCommand(QStringLiteral("quillbox.undo()")); });
    auto *redo = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), this);
    connect(redo, &QShortcut::activated, this, [this] { runPageCommand(QStringLiteral("quillbox.redo()")); });
    auto *copy = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_C), this);
    connect(copy, &QShortcut::activated, this, [this] {
        // A shortcut does not pass through the button, so it has to repeat the conditions under
        // which follow() keeps the copy and save buttons on: the page is ready and no picture is
        // being drawn.
        if (m_model && m_model->isReady() && !m_model->isDrawing())
            m_model->copyPicture();
    });
    auto *save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(save, &QShortcut::activated, this, [this] {
        if (m_model && m_model->isReady() && !m_model->isDrawing())
            m_model->savePicture();
    });

    if (m_model)
        connect(m_model, &ScreenshotModel::changed, this, &ScreenshotEditor::follow);
    // The changed signal tells only of later changes, so the first state is read here. This must
    // stay after the last widget is made.
    follow();
}

// An index outside the list gives null, here and for the swatches.
QAbstractButton *ScreenshotEditor::toolToggle(int index) const { return m_tools.value(index); }
QAbstractButton *ScreenshotEditor::swatch(int index) const { return m_swatches.value(index); }
QAbstractButton *ScreenshotEditor::undoButton() const { return m_undo; }
QAbstractButton *ScreenshotEditor::redoButton() const { return m_redo; }
// Gives whichever of the two copy buttons is shown for the model's present state.
QAbstractButton *ScreenshotEditor::copyButton() const { return m_model && m_model->copied() ? m_copied : m_copy; }
QAbstractButton *ScreenshotEditor::saveButton() const { return m_save; }

QAbstractButton *ScreenshotEditor::shareButton() const { return m_share; }

// The command is dropped when there is no web view to run it.
void ScreenshotEditor::runPageCommand(const QString &command)
{
    if (m_model && m_model->webView())
        m_model->webView()->run(command);
}

void ScreenshotEditor::placeWebView()
{
    QWidget *view = m_model ? m_model->webView() : nullptr;
    // follow() calls this on every change, so a view already in place is left alone.
    if (view == m_shownView)
        return;
    m_shownView = view;
    if (view) {
        // Index 0 is below the cover, which the constructor added first.
        m_pageStack->insertWidget(0, view);
        view->show();
    }
}

void ScreenshotEditor::follow()
{
    if (!m_model)
        return;
    const ScreenshotModel &m = *m_model;
    placeWebView();
    const bool ready = m.isReady();
    // Turning off a parent turns off all its children, so nothing in either bar can be used before
    // the page is ready. The children's own settings, made further down, take effect once the
    // parent is on.
    m_toolbar->setEnabled(ready);
    m_bottom->setEnabled(ready);
    // The page is laid out under its cover until it has said it is ready.
    m_loading->setVisible(!ready);
    // Raised again on each run until the page is ready, so a view placed just above cannot end up
    // over the cover.
    if (!ready)
        m_loading->raise();

    const QColor accent = ChoiceColors::accentColor();
    for (int i = 0; i < m_tools.size(); ++i) {
        const bool on = int(m.tool()) == i;
        m_tools[i]->setChecked(on);
        if (auto *tb = dynamic_cast<ToolButton *>(m_tools[i]))
            tb->setTint(on ? std::optional<QColor>(accent) : std::nullopt);
    }
    m_style->setVisible(m.tool() == ScreenshotModel::Tool::hide);
    m_styleButtons[m.hideStyle() == ScreenshotHideStyle::stars ? 0 : 1]->setChecked(true);
    m_swatchRow->setVisible(m.tool() != ScreenshotModel::Tool::hide);
    // With the hide tool the highlight tint is taken, which does not show because the swatch row
    // is hidden.
    const ScreenshotTint bound = m.tool() == ScreenshotModel::Tool::text ? m.textTint() : m.highlightTint();
    for (int i = 0; i < m_swatches.size(); ++i) {
        // The cast holds because the constructor puts only Swatch objects in this list.
        static_cast<Swatch *>(m_swatches[i])->ringed = ScreenshotTint(i) == bound;
        m_swatches[i]->update();
    }
    m_look[m.dark() ? 1 : 0]->setChecked(true);
    m_undo->setEnabled(m.canUndo());
    m_redo->setEnabled(m.canRedo());
    // Share was turned off on its own in the constructor, so turning the group on again does not
    // enable it.
    m_pictureGroup->setEnabled(!m.isDrawing());
    // "Copied" with the tick for a moment after a copy.
    m_copy->setVisible(!m.copied());
    m_copied->setVisible(m.copied());
    m_drawing->setVisible(m.isDrawing());
    const ColorScheme scheme = schemeOf(this);
    m_hint->setStyleSheet(QStringLiteral("color:%1").arg(mutedText.resolve(scheme).name()));
    // Cut with an ellipsis to the label's present width, but never to less than 40, its minimum;
    // the tool tip carries the whole sentence.
    m_hint->setText(m_hint->fontMetrics().elidedText(hint(m), Qt::ElideRight, std::max(40, m_hint->width())));
    m_hint->setToolTip(plainToolTip(hint(m)));
    m_hide->setText(hideButtonTitle(m.personalLeft()));
    // An unknown count disables the button just as zero does.
    m_hide->setEnabled(m.personalLeft().value_or(0) > 0);
    // The colour is resolved for the present scheme on each run, since a style sheet holds a fixed
    // colour.
    if (auto *taking = m_loading->findChild<QLabel *>(QStringLiteral("muted")))
        taking->setStyleSheet(QStringLiteral("color:%1").arg(mutedText.resolve(scheme).name()));
}

void ScreenshotEditor::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), ChoiceColors::cardColor().resolve(this));
}

} // namespace qb
