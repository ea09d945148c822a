#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace qb {

class MailStore;
class Spinner;

// The quiet line of passing connection trouble ("Can't reach … right now;
// trying again…"): secondary text beside a small spinner, shown only while
// the store has such trouble to tell, with no way to dismiss it since it
// goes by itself. It stands beside the error banner, never in its place.
class TroubleLine : public QWidget {
    Q_OBJECT
public:
    explicit TroubleLine(MailStore *store, QWidget *parent = nullptr);
    QString message() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void restyle();
    QPointer<MailStore> m_store;
    Spinner *m_spinner;
    QLabel *m_text;
};

} // namespace qb
