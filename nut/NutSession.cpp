/*
 * Turns one request line into one answer. SplitRequest breaks the line into words, Answer picks
 * the command by its upper-cased first word, and Get, List and Login answer from the backend's
 * per-UPS snapshots, its UPS list and its login records. A password is verified by Authenticated
 * the first time a command needs it, and the outcome is kept for the session. With DeferChecks on,
 * that first need sets m_checkNeeded instead, Handle answers awaitCheck with no text, and the
 * server hands the same line in again after SetCheckResult. A successful LOGIN registers the peer
 * with the backend, and the destructor removes it.
 */
#include "nut/NutSession.h"

#include <algorithm>
#include <cstring>

namespace zentrova::nut {
namespace {

constexpr const char* kHelp = "Commands: HELP VER GET LIST SET INSTCMD LOGIN LOGOUT USERNAME PASSWORD STARTTLS\n";

// number makes GET TYPE answer NUMBER; otherwise the answer is STRING with the current value's
// length.
struct VarInfo {
    const char* name;
    const char* desc;
    bool number;
};

// Descriptions of the variables the bridge serves, for GET DESC and GET TYPE.
constexpr VarInfo kVars[] = {
    {"device.type", "Device type", false},
    {"device.mfr", "Device manufacturer", false},
    {"device.model", "Device model", false},
    {"device.serial", "Device serial number", false},
    {"driver.name", "Driver name", false},
    {"ups.mfr", "UPS manufacturer", false},
    {"ups.model", "UPS model", false},
    {"ups.serial", "UPS serial number", false},
    {"ups.mfr.date", "UPS manufacturing date", false},
    {"ups.status", "UPS status", false},
    {"ups.load", "Load on UPS (percent of full)", true},
    {"ups.temperature", "UPS temperature (degrees C)", true},
    {"ups.delay.start", "Interval to wait before (re)starting the load (seconds)", true},
    {"ups.test.result", "Results of last self test", false},
    {"input.voltage", "Input voltage (V)", true},
    {"input.frequency", "Input line frequency (Hz)", true},
    {"input.transfer.high", "High voltage transfer point (V)", true},
    {"input.transfer.low", "Low voltage transfer point (V)", true},
    {"output.voltage", "Output voltage (V)", true},
    {"battery.charge", "Battery charge (percent of full)", true},
    {"battery.charge.restart", "Minimum battery level for UPS restart after power-off", true},
    {"battery.voltage", "Battery voltage (V)", true},
    {"battery.runtime", "Battery runtime (seconds)", true},
    {"battery.date", "Battery installation or last change date", false},
};

// Linear search over the table. Null for a name not listed: GET DESC then answers "Unavailable"
// and GET TYPE answers STRING.
const VarInfo* FindVar(const std::string& name) {
    for (const auto& v : kVars)
        if (name == v.name)
            return &v;
    return nullptr;
}

// Each byte goes through unsigned char because toupper on a negative char is undefined. Only
// command and subcommand words are upper-cased; UPS and variable names are compared exactly as
// sent.
std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// For example, Err("UNKNOWN-UPS") gives "ERR UNKNOWN-UPS\n".
std::string Err(const char* word) {
    return std::string("ERR ") + word + "\n";
}

} // namespace

// For example, GET VAR ups "a b\"c" gives the four words GET, VAR, ups and a b"c. A quote only
// opens a group at the start of a word, so ab"c stays one literal word, while "a"b gives two
// words, a and b. A backslash as the last character is kept as itself.
std::optional<std::vector<std::string>> SplitRequest(std::string_view line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        // CR counts as a blank, so a CRLF line ends cleanly. A line of blanks yields no words,
        // which Answer reports as UNKNOWN-COMMAND.
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        if (i >= line.size())
            break;
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '\\' && i < line.size()) {
                    word += line[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    word += c;
                }
            }
            // An unterminated quote drops the whole line, and Answer answers INVALID-ARGUMENT.
            if (!closed)
                return std::nullopt;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
                char c = line[i++];
                if (c == '\\' && i < line.size())
                    c = line[i++];
                word += c;
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

// For example, say "hi" followed by a tab becomes "say \"hi\" " with the quotes escaped and the
// tab turned into a blank.
std::string QuoteValue(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        // A line break would end the answer line for every client, a NUL ends the text for C clients,
        // and escapes reach the terminal of whoever runs upsc: what an agent sends is only text.
        const auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7F) ? ' ' : c;
    }
    return out + "\"";
}

NutSession::NutSession(NutBackend& backend, std::string peer) : m_backend(backend), m_peer(std::move(peer)) {}

// m_loggedInUps is only set after a successful LOGIN, so only a session that registered a login
// removes one.
NutSession::~NutSession() {
    if (!m_loggedInUps.empty())
        m_backend.RemoveLogin(m_loggedInUps, m_peer);
}

// The order matters. A Refused result answers false exactly once and is then cleared, so the next
// request asks for a check again. A Right or Wrong result is cached in m_authenticated, and later
// calls never hash again. Without deferral, CheckUser runs on the calling thread.
bool NutSession::Authenticated() {
    if (!m_user || !m_password)
        return false;
    if (m_refusedOnce) {
        m_refusedOnce = false;
        return false;
    }
    if (!m_authenticated) {
        // The false returned here makes the caller produce an answer that Handle then discards.
        if (m_deferChecks) {
            m_checkNeeded = true;
            return false;
        }
        m_authenticated = m_backend.CheckUser(*m_user, *m_password);
    }
    return *m_authenticated;
}

// Refused leaves m_authenticated empty, so a later request still needs a real check.
void NutSession::SetCheckResult(CheckResult result) {
    if (result == CheckResult::Refused)
        m_refusedOnce = true;
    else
        m_authenticated = result == CheckResult::Right;
}

// When anonymous reading is allowed, credentials are never checked, so no check is deferred
// either.
bool NutSession::MayRead() {
    return m_backend.AnonymousRead() || Authenticated();
}

// Tells an unknown UPS apart from stale data. LIST VAR, ENUM and RANGE use it.
std::shared_ptr<const LineSnapshot> NutSession::Fresh(const std::string& ups, std::string& error) {
    auto snap = m_backend.Snapshot(ups);
    if (!snap) {
        error = Err("UNKNOWN-UPS");
        return nullptr;
    }
    if (!snap->fresh) {
        error = Err("DATA-STALE");
        return nullptr;
    }
    return snap;
}

SessionReply NutSession::Handle(std::string_view line) {
    // The flag is cleared for each line, so only a need found while answering this line turns into
    // awaitCheck.
    m_checkNeeded = false;
    SessionReply reply = Answer(line);
    // Nothing the commands that check a password do before the check changes the session, so the
    // answer is dropped and the same line handled again with the result.
    if (m_checkNeeded)
        return {"", false, false, true};
    return reply;
}

SessionReply NutSession::Answer(std::string_view line) {
    auto split = SplitRequest(line);
    if (!split)
        return {Err("INVALID-ARGUMENT")};
    const auto& w = *split;
    if (w.empty())
        return {Err("UNKNOWN-COMMAND")};
    // Commands match case-insensitively. The braced returns fill SessionReply in order: text,
    // close, startTls; for example, STARTTLS gives {text, false, true}.
    const std::string cmd = Upper(w[0]);
    if (cmd == "VER")
        return {"Zentrova NUT bridge zentrova-nutd " ZENTROVA_VERSION " (read-only)\n"};
    if (cmd == "NETVER")
        return {std::string(kNetVersion) + "\n"};
    if (cmd == "HELP")
        return {kHelp};
    if (cmd == "STARTTLS") {
        if (m_tls)
            return {Err("ALREADY-SSL-MODE")};
        if (!m_backend.TlsConfigured())
            return {Err("FEATURE-NOT-CONFIGURED")};
        return {"OK STARTTLS\n", false, true};
    }
    // USERNAME and PASSWORD can each be set once and never replaced, so a Wrong result stays for
    // the whole session.
    if (cmd == "USERNAME") {
        if (w.size() != 2)
            return {Err("INVALID-ARGUMENT")};
        if (m_user)
            return {Err("ALREADY-SET-USERNAME")};
        if (w[1].empty())
            return {Err("INVALID-USERNAME")};
        m_user = w[1];
        return {"OK\n"};
    }
    if (cmd == "PASSWORD") {
        if (w.size() != 2)
            return {Err("INVALID-ARGUMENT")};
        if (m_password)
            return {Err("ALREADY-SET-PASSWORD")};
        if (w[1].empty())
            return {Err("INVALID-PASSWORD")};
        m_password = w[1];
        return {"OK\n"};
    }
    if (cmd == "LOGOUT")
        return {"OK Goodbye\n", true};
    if (cmd == "LOGIN")
        return {Login(w)};
    if (cmd == "GET")
        return {Get(w)};
    if (cmd == "LIST")
        return {List(w)};
    // Nothing changes a UPS through this bridge: commands belong to the agent's own clients.
    if (cmd == "SET" || cmd == "INSTCMD" || cmd == "FSD" || cmd == "PRIMARY" || cmd == "MASTER")
        return {Err("ACCESS-DENIED")};
    return {Err("UNKNOWN-COMMAND")};
}

// The checks run in this order: word count, an existing login, username, password, then the
// password check, and only then the UPS lookup. An unknown UPS name therefore still costs a check.
std::string NutSession::Login(const std::vector<std::string>& w) {
    if (w.size() != 2)
        return Err("INVALID-ARGUMENT");
    if (!m_loggedInUps.empty())
        return Err("ALREADY-LOGGED-IN");
    if (!m_user)
        return Err("USERNAME-REQUIRED");
    if (!m_password)
        return Err("PASSWORD-REQUIRED");
    if (!Authenticated())
        return Err("ACCESS-DENIED");
    // The UPS only needs to exist here; stale data does not stop a login.
    if (!m_backend.Snapshot(w[1]))
        return Err("UNKNOWN-UPS");
    m_loggedInUps = w[1];
    m_backend.AddLogin(m_loggedInUps, m_peer);
    return "OK\n";
}

std::string NutSession::Get(const std::vector<std::string>& w) {
    if (w.size() < 2)
        return Err("INVALID-ARGUMENT");
    const std::string sub = Upper(w[1]);
    const bool perVar = sub == "VAR" || sub == "TYPE" || sub == "DESC" || sub == "CMDDESC";
    const bool perUps = sub == "UPSDESC" || sub == "NUMLOGINS";
    // Per-variable forms need 4 words (GET VAR ups name); per-UPS forms need 3 (GET NUMLOGINS
    // ups). CMDDESC passes this test and is then answered CMD-NOT-SUPPORTED.
    if ((!perVar && !perUps) || w.size() != (perVar ? 4u : 3u))
        return Err("INVALID-ARGUMENT");
    // Access is checked before the UPS lookup, so without access every UPS name gets the same
    // ACCESS-DENIED.
    if (!MayRead())
        return Err("ACCESS-DENIED");
    const std::string& ups = w[2];
    auto snap = m_backend.Snapshot(ups);
    if (!snap)
        return Err("UNKNOWN-UPS");
    // A UPS that has a snapshot but is missing from the backend's list still answers UNKNOWN-UPS.
    if (sub == "UPSDESC") {
        for (const auto& [name, desc] : m_backend.Upses())
            if (name == ups)
                return "UPSDESC " + ups + " " + QuoteValue(desc) + "\n";
        return Err("UNKNOWN-UPS");
    }
    if (sub == "NUMLOGINS")
        return "NUMLOGINS " + ups + " " + std::to_string(m_backend.Logins(ups).size()) + "\n";
    if (sub == "CMDDESC")
        return Err("CMD-NOT-SUPPORTED");
    const std::string& var = w[3];
    // DESC answers even with stale data and for variables the UPS does not report.
    if (sub == "DESC") {
        const VarInfo* info = FindVar(var);
        return "DESC " + ups + " " + var + " " + QuoteValue(info ? info->desc : "Unavailable") + "\n";
    }
    // Only VAR and TYPE reach this point, and both need fresh data.
    if (!snap->fresh)
        return Err("DATA-STALE");
    auto it = std::find_if(snap->vars.begin(), snap->vars.end(), [&](const auto& v) { return v.first == var; });
    if (it == snap->vars.end())
        return Err("VAR-NOT-SUPPORTED");
    // For example, ups.status with value OL gives STRING:2, an empty value gives STRING:1 because
    // of the max, and battery.charge gives NUMBER.
    if (sub == "TYPE") {
        const VarInfo* info = FindVar(var);
        return "TYPE " + ups + " " + var + " " +
               (info && info->number ? std::string("NUMBER")
                                     : "STRING:" + std::to_string(std::max<size_t>(it->second.size(), 1))) +
               "\n";
    }
    return "VAR " + ups + " " + var + " " + QuoteValue(it->second) + "\n";
}

std::string NutSession::List(const std::vector<std::string>& w) {
    if (w.size() < 2)
        return Err("INVALID-ARGUMENT");
    const std::string sub = Upper(w[1]);
    // LIST UPS takes exactly 2 words, per-UPS lists take 3 and ENUM or RANGE take 4.
    if (sub == "UPS") {
        if (w.size() != 2)
            return Err("INVALID-ARGUMENT");
        if (!MayRead())
            return Err("ACCESS-DENIED");
        std::string out = "BEGIN LIST UPS\n";
        for (const auto& [name, desc] : m_backend.Upses())
            out += "UPS " + name + " " + QuoteValue(desc) + "\n";
        return out + "END LIST UPS\n";
    }
    const bool perUps = sub == "VAR" || sub == "RW" || sub == "CMD" || sub == "CLIENT";
    const bool perVar = sub == "ENUM" || sub == "RANGE";
    if ((!perUps && !perVar) || w.size() != (perUps ? 3u : 4u))
        return Err("INVALID-ARGUMENT");
    if (!MayRead())
        return Err("ACCESS-DENIED");
    const std::string& ups = w[2];
    // The upper-cased subcommand goes into the head, so "list var x" is answered with "BEGIN LIST
    // VAR x".
    const std::string head = sub + " " + ups + (perVar ? " " + w[3] : "");
    // VAR, ENUM and RANGE need a fresh snapshot; RW, CMD and CLIENT only need the UPS to exist.
    if (sub == "VAR" || perVar) {
        std::string error;
        auto snap = Fresh(ups, error);
        if (!snap)
            return error;
        if (perVar) {
            // Nothing here is writable: a known variable has no list of values or ranges.
            const bool known =
                std::any_of(snap->vars.begin(), snap->vars.end(), [&](const auto& v) { return v.first == w[3]; });
            if (!known)
                return Err("VAR-NOT-SUPPORTED");
            return "BEGIN LIST " + head + "\nEND LIST " + head + "\n";
        }
        std::string out = "BEGIN LIST " + head + "\n";
        for (const auto& [name, value] : snap->vars)
            out += "VAR " + ups + " " + name + " " + QuoteValue(value) + "\n";
        return out + "END LIST " + head + "\n";
    }
    // RW and CMD always answer an empty list; CLIENT lists the peers the backend has as logged in.
    if (!m_backend.Snapshot(ups))
        return Err("UNKNOWN-UPS");
    std::string out = "BEGIN LIST " + head + "\n";
    if (sub == "CLIENT")
        for (const auto& peer : m_backend.Logins(ups))
            out += "CLIENT " + ups + " " + peer + "\n";
    return out + "END LIST " + head + "\n";
}

} // namespace zentrova::nut
