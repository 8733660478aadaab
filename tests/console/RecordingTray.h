#pragma once
// A tray for tests and tools that run the console without a desktop: it keeps the state picture
// and the balloons, so a test can check them.
#include "console/ui/Tray.h"

#include <QStringList>

namespace zentrova::test {

class RecordingTray : public console::Tray {
public:
    void SetStateIcon(int icon) override;
    int StateIcon() const override;
    void Balloon(const QString& title, const QString& text) override;

    QStringList balloons; // "title|text"

private:
    int m_icon = 0;
};

} // namespace zentrova::test
