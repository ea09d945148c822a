#pragma once

#include <QComboBox>
#include <QSpinBox>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace qb {

class SmartFolderEditorModel;
struct SmartRule;

// The number of days of a Date Received rule, shown as "1 day" or "N days".
class DaysStepper : public QSpinBox {
    Q_OBJECT
public:
    explicit DaysStepper(QWidget *parent = nullptr);

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString &text) const override;
    QValidator::State validate(QString &input, int &pos) const override;
};

// One rule of the smart folder editor: the field and operator menus and the
// remove button on the first line, the value the field needs (words, an
// account, a label, a number of days, or nothing) on the second.
class SmartRuleRow : public QWidget {
    Q_OBJECT
public:
    SmartRuleRow(SmartFolderEditorModel &model, const QString &ruleID, QWidget *parent = nullptr);

    QString ruleID() const { return m_ruleID; }
    // Shows the rule as the model holds it now.
    void refresh();

    QComboBox *fieldMenu() const { return m_field; }
    QComboBox *wayMenu() const { return m_way; }
    QAbstractButton *removeButton() const { return m_remove; }
    // The second line's control, whichever the field has (none for the
    // flag fields).
    QLineEdit *wordsField() const { return m_words; }
    QComboBox *accountPicker() const { return m_account; }
    QComboBox *labelPicker() const { return m_label; }
    DaysStepper *daysStepper() const { return m_days; }

private:
    const SmartRule *rule() const;
    void buildSecondLine(const SmartRule &rule);
    void refreshSecondLine(const SmartRule &rule);
    void fillWay(const SmartRule &rule);

    SmartFolderEditorModel &m_model;
    QString m_ruleID;
    QVBoxLayout *m_lines;
    QComboBox *m_field;
    QComboBox *m_way;
    QAbstractButton *m_remove;
    QWidget *m_second = nullptr;
    int m_secondField = -1;
    QLineEdit *m_words = nullptr;
    QComboBox *m_account = nullptr;
    QComboBox *m_label = nullptr;
    DaysStepper *m_days = nullptr;
};

} // namespace qb
