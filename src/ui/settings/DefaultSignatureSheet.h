#pragma once

#include "ui/settings/SettingsMail.h"
#include "ui/settings/SigningAddresses.h"

#include <QDialog>
#include <QList>
#include <QSet>

class QComboBox;
class QPushButton;

namespace qb {

// The sheet that makes one signature, from any address or account, the own
// signature of the addresses picked. Nothing is written before "Set as Default".
class DefaultSignatureSheet : public QDialog {
    Q_OBJECT
public:
    DefaultSignatureSheet(const SettingsMail &mail, const QString &initial, QWidget *parent = nullptr);

    QList<SignatureSource> sources() const { return m_sources; }
    QString source() const;
    void setSource(const QString &id);
    void setPicked(const QString &addressKey, bool picked);
    const QSet<QString> &picked() const { return m_picked; }
    QPushButton *chooseAllButton() const { return m_chooseAll; }
    QPushButton *applyButton() const { return m_apply; }
    void apply();

private:
    void refresh();

    SettingsMail m_mail;
    QList<SignatureSource> m_sources;
    QList<SigningAddress> m_addresses;
    QSet<QString> m_picked;
    QComboBox *m_source = nullptr;
    QList<class SettingsSwitch *> m_toggles;
    QPushButton *m_chooseAll = nullptr;
    QPushButton *m_apply = nullptr;
};

} // namespace qb
