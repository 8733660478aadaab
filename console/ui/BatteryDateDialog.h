#pragma once
// The battery replacement date dialog (TFormEditBatChDate): a masked field "мм.дд.гг" that takes
// all six digits before "&Установить" is allowed. Window-modal; the answer comes by the signal.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace zentrova::console {

class BatteryDateDialog : public QDialog {
    Q_OBJECT
public:
    // stored: the UPS's date as the agent keeps it ("05/21/19").
    BatteryDateDialog(const QString& stored, QWidget* parent);
    QLineEdit* Field() const { return m_field; }

signals:
    // The date as it goes on the wire ("05/21/19").
    void dateChosen(const QString& wire);

private:
    QLineEdit* m_field;
    QPushButton* m_set;
};

} // namespace zentrova::console
