/*
 * Keeps the last state icon, which is 0 until set, and each balloon as "title|text".
 */
#include "tests/console/RecordingTray.h"

namespace zentrova::test {

void RecordingTray::SetStateIcon(int icon) {
    m_icon = icon;
}

int RecordingTray::StateIcon() const {
    return m_icon;
}

void RecordingTray::Balloon(const QString& title, const QString& text) {
    balloons << title + "|" + text;
}

} // namespace zentrova::test
