#include "console/ui/ViewHost.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace zentrova::console {

void PartsViewHost::AskSaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                                    const QString& suffix, std::function<void(QString)> answer) {
    auto* dialog = new QFileDialog(parent, caption, QString(), filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(suffix);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
        QStringList files = dialog->selectedFiles();
        answer(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
    });
    dialog->open();
}

bool PartsViewHost::OpenWithDesktop(const QString& pathOrUrl) {
    if (m_parts.open)
        return m_parts.open(pathOrUrl);
    QUrl url = pathOrUrl.startsWith('/') ? QUrl::fromLocalFile(pathOrUrl) : QUrl(pathOrUrl);
    if (pathOrUrl.startsWith('/') && pathOrUrl.contains('#')) {
        url = QUrl::fromLocalFile(pathOrUrl.section('#', 0, 0));
        url.setFragment(pathOrUrl.section('#', 1));
    }
    return QDesktopServices::openUrl(url);
}

} // namespace zentrova::console
