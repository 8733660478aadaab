/*
 * Builds the about dialog: a bold heading with the build's version, the readme shown as HTML, and
 * two labels linking to the site and support paths joined to the given web address. Link shows
 * plain text instead of a link when its address is empty. Every widget is created with the dialog
 * as its parent.
 */
#include "console/ui/AboutBox.h"

#include "console/core/ConsoleSiteKeys.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace zentrova::console {
namespace {

QLabel* Link(QWidget* parent, const QString& text, const QString& url) {
    auto* label = new QLabel(parent);
    if (url.isEmpty()) {
        // With an empty url, the sentence is completed in plain text, so text must be written to
        // be followed by a site name.
        label->setText(text + "сайте разработчика (адрес не задан).");
        label->setTextFormat(Qt::PlainText);
    } else {
        // Text and url are escaped because the label renders rich text; the url serves as both the
        // link target and its visible text.
        label->setText(text.toHtmlEscaped() + "<a href=\"" + url.toHtmlEscaped() + "\">" + url.toHtmlEscaped() +
                       "</a>");
        label->setTextFormat(Qt::RichText);
        label->setOpenExternalLinks(true);
    }
    return label;
}

} // namespace

AboutBox::AboutBox(const QString& readmePath, const QString& webSite, QWidget* parent) : QDialog(parent) {
    setObjectName("TAboutForm");
    setWindowTitle("О программе");
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QString("Zentrova. v") + ZENTROVA_VERSION, this);
    heading->setObjectName("aboutHeading");
    QFont f = heading->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    heading->setFont(f);
    layout->addWidget(heading);
    auto* readme = new QTextBrowser(this);
    readme->setObjectName("readmeView");
    // Links inside the readme do not navigate within the browser.
    readme->setOpenLinks(false);
    QFile file(readmePath);
    if (file.open(QIODevice::ReadOnly))
        readme->setHtml(QString::fromUtf8(file.read(1 << 20)));
    else
        readme->setPlainText("Файл " + readmePath + " не найден.");
    layout->addWidget(readme, 1);
    QString site = QString::fromStdString(ConsoleSiteKeys::Join(webSite.toStdString(), ConsoleSiteKeys::kSitePath));
    QString ask = QString::fromStdString(ConsoleSiteKeys::Join(webSite.toStdString(), ConsoleSiteKeys::kAskPath));
    layout->addWidget(Link(this, "Последняя версия программы всегда доступна на ", site));
    auto* support = Link(this, "Техническая поддержка: ", ask);
    // Link's fallback ending reads as part of the site sentence, so the support label gets its own
    // not-set line instead.
    if (ask.isEmpty())
        support->setText("Техническая поддержка: адрес не задан.");
    layout->addWidget(support);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText("Ok");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(520, 420);
}

} // namespace zentrova::console
