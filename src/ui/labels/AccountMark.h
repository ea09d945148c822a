#pragma once

#include "core/SettingOptions.h"
#include "mail/model/MailAccount.h"
#include "mail/model/MailProvider.h"
#include "ui/kit/HugeIcon.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QWidget>
#include <optional>

class QPainter;

namespace qb {

class Favicons;

// An account's picture in one of the sidebar's styles, drawn centred in a
// square frame of `size`: the provider's mark, the site icon of its
// address, the fallback icon or a line in the account's colour. Holds no
// state of its own; asking which picture applies may start a site icon's
// fetch, after which the cache tells its views to draw again.
class AccountMark {
public:
    enum class Picture { provider, site, fallback, colourLine };

    AccountMark(MailAccount account, SidebarAccountStyle style, Favicons *favicons, qreal size,
                HugeIcon fallback = HugeIcon::mail);

    // Which picture the style draws now, first choice first.
    Picture picture() const;
    // The picture's own size: provider mark and site icon size + 1 square,
    // the fallback icon size × text scale, the colour line 2.5 × size.
    QSizeF pictureSize(Picture picture, double textScale) const;
    // Draws the current picture centred in `frame`; the fallback icon takes
    // `foreground`.
    void paint(QPainter &painter, const QRectF &frame, const QColor &foreground, double textScale) const;

    qreal size() const { return m_size; }

private:
    std::optional<QImage> siteIcon() const;

    MailAccount m_account;
    SidebarAccountStyle m_style;
    Favicons *m_favicons;
    qreal m_size;
    HugeIcon m_fallback;
};

// A provider's mark: our own drawing of a rounded square in the provider's
// colour with its initial; none for `other`.
bool hasProviderMark(MailProvider provider);
void paintProviderMark(QPainter &painter, const QRectF &square, MailProvider provider);

// The mark as a widget of its own (the settings pane's pickers, the
// assistant panel); it draws again when a site icon arrives or the text
// scale changes.
class AccountMarkView : public QWidget {
    Q_OBJECT
public:
    AccountMarkView(const MailAccount &account, SidebarAccountStyle style, Favicons *favicons, qreal size,
                    QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AccountMark m_mark;
};

} // namespace qb
