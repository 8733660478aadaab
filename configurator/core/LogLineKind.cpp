#include "configurator/core/LogLineKind.h"

namespace zentrova::tessbar {

LogLineKind ClassifyLogLine(const std::string& line) {
    // The texts are the log's own; a failure text wins over an "...ok" that precedes it.
    static const char* const failures[] = {
        "...Ошибка",                     // opening or writing a port
        "Ошибка SNMP",                   // the headless scan's SNMP client error
        "Не удалось подключиться к ИБП", // the SNMP probe got no answer
        "обязательно должна быть указана",
        "не поддерживается при SNMP подключении",
        "Строка подключения длиннее",
        "нет свободного номера COM порта",
        "Файл настроек не читается",
        "загружены первые", // lines of the file left out
        "ИБП не найдены...",
    };
    for (const char* f : failures)
        if (line.find(f) != std::string::npos)
            return LogLineKind::Failure;
    if (line.ends_with("...ok") || line.starts_with("Модель ИБП успешно определена"))
        return LogLineKind::Success;
    return LogLineKind::Plain;
}

} // namespace zentrova::tessbar
