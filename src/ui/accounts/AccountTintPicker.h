#pragma once

// The account's colour: ten swatches in a row, the one in effect ticked (the
// chosen one, or while none is chosen the one derived from the address).

#include "mail/model/MailLabel.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;

namespace qb {

class AccountTintPicker : public QWidget {
    Q_OBJECT
public:
    explicit AccountTintPicker(QWidget *parent = nullptr);

    void setTint(std::optional<MailLabel::Tint> tint);
    void setAddress(const QString &address);
    // The tint shown while none is chosen, when the other accounts decide it.
    void setAutomaticTint(std::optional<MailLabel::Tint> tint);
    std::optional<MailLabel::Tint> tint() const { return m_tint; }
    // The chosen colour, else the one the trimmed address gives.
    MailLabel::Tint effectiveTint() const;
    static MailLabel::Tint effectiveTint(std::optional<MailLabel::Tint> tint, const QString &address);
    QAbstractButton *swatch(MailLabel::Tint tint) const;

signals:
    // A click always stores an explicit colour.
    void tintChosen(MailLabel::Tint tint);

private:
    void updateTicks();
    std::optional<MailLabel::Tint> m_tint;
    QString m_address;
    std::optional<MailLabel::Tint> m_automatic;
    QList<QAbstractButton *> m_swatches;
};

} // namespace qb
