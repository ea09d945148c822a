#include "ui/settings/SettingsPane.h"

#include "ui/kit/PlainText.h"
#include "ui/kit/FormChoice.h"
#include "ai/AISettings.h"
#include "core/AppearanceController.h"
#include "mail/settings/MailPreferences.h"
#include "mail/store/StoreDirectory.h"
#include "ui/kit/AppTextSize.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Buttons.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qb {

namespace {

constexpr DynamicColor paneGround{qRgb(30, 30, 32), qRgb(242, 242, 244)};
constexpr DynamicColor cardGround{qRgb(44, 44, 46), qRgb(255, 255, 255)};
constexpr DynamicColor cardEdge{qRgb(58, 58, 60), qRgb(228, 228, 231)};

// The rounded card that holds one section's rows.
class SectionCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(path, cardGround.resolve(this));
        p.setPen(QPen(cardEdge.resolve(this), 1));
        p.drawPath(path);
    }
};

QLabel *rowLabel(const QString &text)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setFont(kitFont(13));
    l->setWordWrap(true);
    setInk(l, Palette::text);
    return l;
}

} // namespace

SettingsPane::SettingsPane(SettingsTab tab, SettingsContext &context, QWidget *parent)
    : QWidget(parent), m_tab(tab), m_context(context)
{
    setObjectName(QStringLiteral("settingsPane_") + settingsTab::rawValue(tab));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(20, 16, 20, 20);
    m_column->setSpacing(4);
    if (m_context.preferences)
        follow(m_context.preferences, &PreferencesStore::settingChanged);
    if (m_context.mail)
        connect(m_context.mail.storeSignals, &StoreSignals::changed, this, [this](StoreSignals::Property p) {
            if (p == StoreSignals::Property::accounts || p == StoreSignals::Property::groupsConversations)
                refreshSoon();
        });
    if (m_context.aiSettings)
        follow(m_context.aiSettings.get(), &AISettings::changed);
    if (m_context.appearance)
        follow(m_context.appearance, &AppearanceController::colorSchemeChanged);
    follow(&AppTextSize::current(), &AppTextSize::scaleChanged);
    if (m_context.sync)
        follow(m_context.sync, &SyncLink::changed);
}

SettingsPane::~SettingsPane() = default;

void SettingsPane::markSetting(QWidget *control, const QString &name)
{
    control->setProperty("qbSetting", name);
}

void SettingsPane::markKey(QWidget *control, const QString &key)
{
    control->setProperty("qbKey", key);
}

void SettingsPane::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), paneGround.resolve(this));
}

QWidget *SettingsPane::section(const QString &header)
{
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("settingsSection"));
    auto *l = new QVBoxLayout(holder);
    l->setContentsMargins(0, 10, 0, 0);
    l->setSpacing(5);
    if (!header.isEmpty()) {
        auto *h = new QLabel(header);
        h->setTextFormat(Qt::PlainText);
        h->setObjectName(QStringLiteral("sectionHeader"));
        h->setFont(kitFont(12, QFont::DemiBold));
        setInk(h, Palette::text);
        h->setContentsMargins(4, 0, 0, 0);
        l->addWidget(h);
    }
    m_cardWidget = new SectionCard;
    m_card = new QVBoxLayout(m_cardWidget);
    m_card->setContentsMargins(12, 8, 12, 8);
    m_card->setSpacing(8);
    l->addWidget(m_cardWidget);
    m_column->addWidget(holder);
    // A card with no rows (a section of footer alone) takes no room.
    m_lateRefreshers.push_back([card = QPointer<QWidget>(m_cardWidget), layout = m_card] {
        if (!card)
            return;
        bool any = false;
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget *w = layout->itemAt(i)->widget(); w && !w->isHidden())
                any = true;
        card->setVisible(any);
    });
    return holder;
}

SettingsFooter *SettingsPane::footer(std::function<QString()> text)
{
    auto *f = new SettingsFooter(text());
    f->setContentsMargins(4, 0, 4, 0);
    if (auto *holder = m_cardWidget ? m_cardWidget->parentWidget() : nullptr)
        holder->layout()->addWidget(f);
    else
        m_column->addWidget(f);
    onRefresh([f, text = std::move(text)] { f->setText(text()); });
    return f;
}

SettingsFooter *SettingsPane::footer(const QString &text)
{
    return footer([text] { return text; });
}

void SettingsPane::addRow(QWidget *row)
{
    if (!m_card)
        section();
    m_card->addWidget(row);
}

QWidget *SettingsPane::row(const QString &label, QWidget *content)
{
    auto *r = new QWidget;
    r->setObjectName(QStringLiteral("settingsRow"));
    auto *h = new QHBoxLayout(r);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    auto *l = rowLabel(label);
    l->setObjectName(QStringLiteral("rowLabel"));
    h->addWidget(l, 1);
    h->addWidget(content, 0, Qt::AlignRight | Qt::AlignVCenter);
    addRow(r);
    return r;
}

QWidget *SettingsPane::row(QWidget *content)
{
    addRow(content);
    return content;
}

QWidget *SettingsPane::rowOf(QWidget *control) const
{
    for (QWidget *w = control; w && w != this; w = w->parentWidget())
        if (w->objectName() == QLatin1String("settingsRow"))
            return w;
    return control;
}

SettingsSwitch *SettingsPane::toggle(const QString &label, std::function<bool()> get, std::function<void(bool)> set)
{
    auto *s = new SettingsSwitch(label);
    s->setObjectName(label);
    row(label, s);
    connect(s, &QAbstractButton::toggled, this, [set = std::move(set)](bool on) { set(on); });
    onRefresh([s, get = std::move(get)] {
        const QSignalBlocker b(s);
        s->setChecked(get());
    });
    return s;
}

SettingsSwitch *SettingsPane::toggle(const QString &label, const char *setting)
{
    const QString name = QString::fromLatin1(setting);
    auto *s = toggle(
        label, [this, name] { return prefs().value(name).toBool(); },
        [this, name](bool on) { prefs().setValue(name, on); });
    markSetting(s, name);
    return s;
}

QComboBox *SettingsPane::picker(const QString &label, std::function<QList<Choice>()> choices,
                                std::function<QVariant()> get, std::function<void(const QVariant &)> set)
{
    auto *box = new FormChoice;
    box->setObjectName(label);
    box->setAccessibleName(label);
    box->setFont(kitFont(12));
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    if (label.isEmpty())
        row(box);
    else
        row(label, box);
    connect(box, &QComboBox::activated, this, [box, set = std::move(set)](int index) { set(box->itemData(index)); });
    onRefresh([box, choices = std::move(choices), get = std::move(get)] {
        const QSignalBlocker b(box);
        const QList<Choice> list = choices();
        bool same = box->count() == list.size();
        for (qsizetype i = 0; same && i < list.size(); ++i)
            same = box->itemText(int(i)) == list[i].title && box->itemData(int(i)) == list[i].value;
        if (!same) {
            box->clear();
            for (const auto &c : list) {
                if (c.title.isNull() && !c.value.isValid())
                    box->insertSeparator(box->count());
                else
                    box->addItem(c.title, c.value);
            }
        }
        const QVariant current = get();
        int index = -1;
        for (int i = 0; i < box->count(); ++i)
            if (!box->itemText(i).isEmpty() && box->itemData(i) == current) {
                index = i;
                break;
            }
        box->setCurrentIndex(index);
    });
    return box;
}

QComboBox *SettingsPane::picker(const QString &label, const char *setting, QList<Choice> list)
{
    const QString name = QString::fromLatin1(setting);
    auto *box = picker(
        label, [list] { return list; }, [this, name] { return prefs().value(name); },
        [this, name](const QVariant &v) { prefs().setValue(name, v); });
    markSetting(box, name);
    return box;
}

ChoiceGroup *SettingsPane::choices(const QString &label, ChoiceGroup::Style style, QList<Choice> list,
                                   std::function<QVariant()> get, std::function<void(const QVariant &)> set)
{
    auto *group = new ChoiceGroup(style, list);
    group->setObjectName(label);
    group->setAccessibleName(label);
    if (style == ChoiceGroup::Style::radio) {
        auto *box = new QWidget;
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(4);
        auto *title = rowLabel(label);
        title->setObjectName(QStringLiteral("rowLabel"));
        v->addWidget(title);
        v->addWidget(group);
        box->setObjectName(QStringLiteral("settingsRow"));
        addRow(box);
    } else {
        row(label, group);
    }
    connect(group, &ChoiceGroup::chosen, this, [group, set = std::move(set)](int) { set(group->currentValue()); });
    onRefresh([group, get = std::move(get)] { group->showValue(get()); });
    return group;
}

ChoiceGroup *SettingsPane::choices(const QString &label, ChoiceGroup::Style style, const char *setting,
                                   QList<Choice> list)
{
    const QString name = QString::fromLatin1(setting);
    auto *g = choices(
        label, style, std::move(list), [this, name] { return prefs().value(name); },
        [this, name](const QVariant &v) { prefs().setValue(name, v); });
    markSetting(g, name);
    return g;
}

QPushButton *SettingsPane::button(const QString &title, std::function<void()> action, bool prominent)
{
    auto *b = new PillButton(title, nullptr, prominent);
    b->setObjectName(title);
    connect(b, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    return b;
}

QLabel *SettingsPane::text(std::function<QString()> text, bool secondary, qreal points)
{
    auto *l = new QLabel(text());
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(kitFont(points));
    setInk(l, secondary ? Palette::secondaryText : Palette::text);
    onRefresh([l, text = std::move(text)] { l->setText(text()); });
    return l;
}

QWidget *SettingsPane::line(const QList<QWidget *> &items, int spacing)
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    for (QWidget *item : items) {
        if (item)
            h->addWidget(item);
        else
            h->addStretch(1);
    }
    return w;
}

void SettingsPane::showWhen(QWidget *widget, std::function<bool()> shown)
{
    onRefresh([widget = QPointer<QWidget>(widget), shown = std::move(shown)] {
        if (widget)
            widget->setVisible(shown());
    });
}

void SettingsPane::enableWhen(QWidget *widget, std::function<bool()> enabled)
{
    onRefresh([widget = QPointer<QWidget>(widget), enabled = std::move(enabled)] {
        if (widget)
            widget->setEnabled(enabled());
    });
}

void SettingsPane::onRefresh(std::function<void()> run)
{
    m_refreshers.push_back(std::move(run));
}

void SettingsPane::refreshSoon()
{
    refresh();
}

void SettingsPane::refresh()
{
    // A refresh that causes a change refreshes once more when it is done.
    if (m_refreshing) {
        m_refreshPending = true;
        return;
    }
    m_refreshing = true;
    do {
        m_refreshPending = false;
        // Rules added while refreshing (rows built anew) run in the next round.
        for (std::size_t i = 0; i < m_refreshers.size(); ++i) {
            auto run = m_refreshers[i];
            run();
        }
        // The cards follow the rows they hold.
        for (const auto &run : m_lateRefreshers)
            run();
    } while (m_refreshPending);
    m_refreshing = false;
}

bool SettingsPane::confirm(const QString &title, const QString &text, const QString &yes, bool destructive)
{
    if (m_context.confirm)
        return m_context.confirm(this, title, text, yes, destructive);
    QMessageBox box(this);
    box.setIcon(destructive ? QMessageBox::Warning : QMessageBox::Question);
    box.setText(title);
    box.setInformativeText(text);
    QPushButton *ok = box.addButton(yes, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    plainMessageBox(&box);
    box.exec();
    return box.clickedButton() == ok;
}

void SettingsPane::tell(const QString &title, const QString &text)
{
    if (m_context.tell) {
        m_context.tell(this, title, text);
        return;
    }
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, this);
    plainMessageBox(&box);
    box.exec();
}

QLabel *SettingsPane::notAvailable(const QString &what)
{
    auto *l = new QLabel(what);
    l->setTextFormat(Qt::PlainText);
    l->setObjectName(QStringLiteral("notAvailable"));
    l->setWordWrap(true);
    l->setFont(kitFont(12));
    setInk(l, Palette::secondaryText);
    row(l);
    return l;
}

QList<SettingsPane::Choice> SettingsPane::optionChoices(const QStringList &raws,
                                                        const std::function<QString(const QString &)> &title)
{
    QList<Choice> list;
    for (const QString &raw : raws)
        list.append(Choice{title(raw), raw});
    return list;
}

} // namespace qb
