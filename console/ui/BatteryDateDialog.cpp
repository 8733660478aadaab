#include "console/ui/BatteryDateDialog.h"

#include "console/core/UpsCommands.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zentrova::console {

BatteryDateDialog::BatteryDateDialog(const QString& stored, QWidget* parent) : QDialog(parent) {
    setObjectName("TFormEditBatChDate");
    setWindowTitle("Установить дату замены батарей");
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel("Дата замены батарей \n(мм.дд.гг):", this);
    m_field = new QLineEdit(this);
    m_field->setObjectName("batteryDateEdit");
    // The separator is part of the text; "/" of the stored date shows as ".".
    m_field->setInputMask("99.99.99;_");
    m_field->setText(QString::fromStdString(BatteryDateForDialog(stored.toStdString())));
    label->setBuddy(m_field);
    layout->addWidget(label);
    layout->addWidget(m_field);
    auto* buttons = new QDialogButtonBox(this);
    m_set = buttons->addButton("&Установить", QDialogButtonBox::AcceptRole);
    m_set->setObjectName("setButton");
    buttons->addButton("&Отмена", QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    auto check = [this] { m_set->setEnabled(BatteryDateForWire(m_field->text().toStdString()).has_value()); };
    connect(m_field, &QLineEdit::textChanged, this, check);
    check();
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        auto wire = BatteryDateForWire(m_field->text().toStdString());
        if (!wire)
            return;
        emit dateChosen(QString::fromStdString(*wire));
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Wide enough for the window manager to show the whole title: the title's text in a bold face
    // (as most frames draw it) and room for the frame's icon and buttons.
    QFont title = font();
    title.setBold(true);
    setMinimumWidth(QFontMetrics(title).horizontalAdvance(windowTitle()) + 140);
}

} // namespace zentrova::console
