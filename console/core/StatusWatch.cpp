/*
 * Sums up the UPS list once for the start-up check: it counts the non-group rows, notes whether
 * any slot has a ready UPS or an answering agent, and joins the names. Verdict turns that summary
 * and the host service's state into a warning, a help page and whether to start the service.
 * VersionQuery builds the version check's query string. SanitizeAnswer and NewVersionNotice reduce
 * the reply to one short line and compare it with the running version.
 */
#include "console/core/StatusWatch.h"

#include "console/core/Utf8Text.h"

#include "shared/ServiceControl.h"

namespace zentrova::console {
namespace {

// Returns an empty string when the text is empty or all blanks; otherwise returns the span from
// the first to the last non-blank byte.
std::string Trim(std::string_view text) {
    const char* blanks = " \t\r\n\v\f";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

// Keeps letters, digits and "-._~" and writes every other byte as %XX in upper-case hex. A
// two-byte Cyrillic letter therefore becomes two escapes, and "a b" gives "a%20b".
std::string PercentEncode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

WatchInput StatusWatch::Collect(const UpsListTable& table, const UpsSlots& slots) {
    WatchInput in;
    std::string names;
    for (const UpsRow& row : table.Rows()) {
        if (row.isGroup)
            continue;
        ++in.UpsRows;
        // Names are appended with no separator. A row without a slot still counts toward UpsRows
        // and Names.
        names += row.UPSName;
        if (const TUPSData* slot = slots.Slot(row.UpsDataID)) {
            // A slot counts as ready only when its state data has arrived and the UPS itself
            // reports ready.
            in.AnyReady = in.AnyReady || (slot->UpsState.DataInUpsStateIsReady && slot->UpsState.UPSReady);
            in.AnyServer = in.AnyServer || slot->UpsState.UpsServerReady;
        }
    }
    names = Trim(names);
    in.Names = FirstChars(names.empty() ? std::string("N/A") : names, 30);
    return in;
}

WatchVerdict StatusWatch::Verdict(const WatchInput& in, bool serviceInstalled, int serviceState) {
    WatchVerdict v;
    // With no UPS rows the verdict stays empty: no warning, no help page and no service start.
    if (in.UpsRows <= 0)
        return v;
    if (!in.AnyServer) {
        // Help page 950 is set whenever no agent answers, even when the service is not installed
        // or is in neither state below; in that case no caption or text is given.
        v.HelpContext = 950;
        if (serviceInstalled && serviceState == kServiceStopped) {
            v.Warning = WatchWarning::ServiceStopped;
            v.StartService = true;
            v.Caption = " Harvola не запущена";
            v.Text = "Системная служба Harvola остановлена. Пожалуйста запустите ее.";
        } else if (serviceInstalled && serviceState == kServiceRunning) {
            v.Warning = WatchWarning::NoAgentAnswer;
            v.Caption = " Нет ответа от агента управления";
            v.Text = "Нет ответа от агента управления (системной службы Harvola). Проверьте, что IP обмен не "
                     "блокируется антивирусом / брандмауэром. Проверьте, что IP адрес и порт указаны в настройках "
                     "агента и клиенте одинаковыми.";
        }
        return v;
    }
    if (!in.AnyReady) {
        v.Warning = WatchWarning::UpsNotReached;
        v.HelpContext = 900;
        v.Caption = " Агент управления не смог подключиться к ИБП";
        v.Text = "Агент управления (системная служба Harvola) не смог подключиться к ИБП. Пожалуйста проверьте "
                 "подключение, модель вашего ИБП. См. *.log файлы в папке с программой.";
    }
    return v;
}

std::string StatusWatch::VersionQuery(const WatchInput& in, const std::string& version) {
    // For 2 rows, an answering agent, no ready UPS, version "1.2" and names "A", the query is
    // "c=2&srd=1&rd=0&ver=v1.2&ups=A".
    return "c=" + std::to_string(in.UpsRows) + "&srd=" + (in.AnyServer ? "1" : "0") +
           "&rd=" + (in.AnyReady ? "1" : "0") + "&ver=" + PercentEncode("v" + version) +
           "&ups=" + PercentEncode(in.Names);
}

std::string StatusWatch::SanitizeAnswer(std::string_view raw) {
    // Only the first 4096 bytes are read. After trimming, only the text before the first line
    // break is kept, and that is trimmed again.
    std::string_view head = raw.substr(0, 4096);
    std::string line = Trim(head);
    size_t end = line.find_first_of("\r\n");
    if (end != std::string::npos)
        line = Trim(line.substr(0, end));
    // Printable only: ASCII controls and markup go, and so does a damaged UTF-8 sequence.
    std::string clean;
    for (size_t i = 0; i < line.size();) {
        unsigned char c = line[i];
        if (c == '<') {
            // Markup is dropped with what it encloses, so "<b>v2</b>" reads "v2".
            size_t close = line.find('>', i);
            i = close == std::string::npos ? line.size() : close + 1;
            continue;
        }
        // The sequence length comes from the lead byte: 0xxxxxxx is one byte, 110xxxxx two,
        // 1110xxxx three and 11110xxx four. A stray continuation byte or 0xF8 and above gives 0
        // and is dropped one byte at a time; so is a sequence cut off by the end of the line.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > line.size()) {
            ++i;
            continue;
        }
        bool ok = true;
        // Each following byte must be 10xxxxxx; otherwise only the lead byte is dropped and
        // scanning resumes at the next byte.
        for (size_t k = 1; k < len; ++k)
            ok = ok && (static_cast<unsigned char>(line[i + k]) >> 6) == 2;
        if (!ok) {
            ++i;
            continue;
        }
        // Single bytes are kept only for printable ASCII from space to tilde, so a stray '>' or a
        // control character is dropped. Multi-byte sequences are kept whole.
        if (len > 1 || (c >= 0x20 && c < 0x7f && c != '<' && c != '>'))
            clean.append(line, i, len);
        i += len;
    }
    return FirstChars(Trim(clean), 40);
}

std::string StatusWatch::NewVersionNotice(std::string_view raw, const std::string& version) {
    std::string answer = SanitizeAnswer(raw);
    // A notice needs an answer of at least two characters that begins with 'v' and differs from
    // "v" plus the running version. For version "1.2", "v1.3" gives a notice; "v1.2" and "1.3" do
    // not.
    if (answer.size() > 1 && answer[0] == 'v' && answer != "v" + version)
        return "Доступна новая версия " + answer;
    return {};
}

} // namespace zentrova::console
