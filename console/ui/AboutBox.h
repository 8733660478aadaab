#pragma once
// "О программе": the version, the readme shipped as HTML beside the programs, and the maker's
// pages when their address is configured.
#include <QDialog>

namespace zentrova::console {

class AboutBox : public QDialog {
    Q_OBJECT
public:
    // readmePath: the HTML file to show; webSite: base address of the maker's pages, may be empty.
    AboutBox(const QString& readmePath, const QString& webSite, QWidget* parent = nullptr);
};

} // namespace zentrova::console
