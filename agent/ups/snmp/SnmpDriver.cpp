/*
 * Reads a UPS's values over SNMP through its network card. For each value the code picks the
 * object name of the line's family (APC or Eaton) and looks up its identifier in the OID table.
 * The family is decided once, in the constructor, from the second field of the connect string. The
 * getters go through Query, which picks the family's name and passes it to ExecFuncSnmp; that
 * builds the target from the line's community, timeout and attempts and asks the getter. Number
 * turns the answer into a double with TextToReal, Text into a string that is empty on failure, and
 * GetStatus also feeds the shared UPS state and raises power-fault and power-restore events
 * through the context.
 */
#include "agent/ups/snmp/SnmpDriver.h"

#include "shared/IniHelpers.h"
#include "shared/Platform.h"
#include "shared/TextUtils.h"

#include <charconv>
#include <cmath>

namespace zentrova {
namespace {

// Field n (from 1) of the connect string split at ":", empty when there are fewer fields; the
// general field splitter answers its last field instead, which would turn "SNMP:APC" into a
// request to the host "APC".
std::string Field(const std::string& text, int n) {
    size_t start = 0;
    for (int i = 1; i < n; ++i) {
        start = text.find(':', start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    // With no further colon, find gives npos, and the length npos - start makes substr take the
    // rest of the string; the field is then trimmed.
    return Trim(text.substr(start, text.find(':', start) - start));
}

} // namespace

SnmpDriver::SnmpDriver(DriverContext context, SnmpLine line, std::unique_ptr<SnmpGetter> getter)
    : m_ctx(std::move(context)), m_line(std::move(line)), m_getter(std::move(getter)), m_table(m_line.oidTableFile) {
    // Upper-casing makes "apc" and "Apc" the same family; any other text, or a missing second
    // field, leaves Family::None, under which no query is ever sent.
    const std::string family = UpperAscii(Field(m_line.connectString, 2));
    m_family = family == "APC" ? Family::Apc : family == "EATON" ? Family::Eaton : Family::None;
}

SnmpDriver::~SnmpDriver() {
    // The OID table is closed when the driver goes, as Close does on request.
    m_table.Close();
}

// "" and all-blank text give 0.0. "+" alone, "12abc", "1e3" (only fixed notation is parsed, so the
// exponent is left over), infinities and NaN all give -1.0, so -1 marks an answer that is not a
// plain decimal number.
double SnmpDriver::TextToReal(const std::string& raw) {
    std::string text = Trim(raw);
    if (text.empty())
        return 0.0;
    std::string_view s = text;
    // A leading plus is dropped because from_chars accepts only a minus sign.
    if (s.front() == '+')
        s.remove_prefix(1);
    double v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    // s.empty() catches a text that was nothing but "+".
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v))
        return -1.0;
    return v;
}

// The model and address come from the connect string passed in, not from the line's own, while
// community, timeout and attempts always come from the line.
bool SnmpDriver::ExecFuncSnmp(const std::string& connectString, const std::string& valueName, std::string& result) {
    if (Trim(connectString).empty())
        return false;
    const std::string model = UpperAscii(Field(connectString, 2));
    const std::string address = Field(connectString, 3);
    if (model.empty() || address.empty())
        return false;
    SnmpTarget target;
    target.host = address;
    target.community = m_line.community;
    target.timeoutMs = m_line.timeoutMs;
    target.attempts = m_line.attempts;
    // An optional fourth field is the UDP port; without it the standard 161.
    const std::string portField = Field(connectString, 4);
    if (!portField.empty()) {
        int port = 0;
        // A port that is not a whole number or lies outside 1..65535 refuses the request before
        // anything is sent.
        if (!ParseInt(portField, port) || port < 1 || port > 65535)
            return false;
        target.port = port;
    }
    // The table is searched in the model's section under valueName with "OID" appended, so
    // "GetModel" becomes "GetModelOID"; a missing or blank entry is a false return without any
    // request.
    const std::string oid = Trim(m_table.GetOIDValue(model, valueName + "OID"));
    if (oid.empty())
        return false;
    bool answered = false;
    std::optional<std::string> text = m_getter->GetAnswered(target, oid, answered);
    if (!text) {
        // Silence is a failed read; an error answer (an object the card lacks) reads as before.
        if (!answered)
            NoteFailedRead();
        return false;
    }
    result = *text;
    return true;
}

std::optional<std::string> SnmpDriver::Query(const std::string& eatonName, const std::string& apcName) {
    // An empty name (the other family's value, or Family::None) ends the query with nothing sent.
    const std::string& name = m_family == Family::Eaton ? eatonName : m_family == Family::Apc ? apcName : "";
    if (name.empty())
        return std::nullopt;
    std::string text;
    if (!ExecFuncSnmp(m_line.connectString, name, text))
        return std::nullopt;
    return text;
}

double SnmpDriver::Number(const std::string& eatonName, const std::string& apcName) {
    std::optional<std::string> text = Query(eatonName, apcName);
    // A failed query reads as 0, an answer that is not a number as -1.
    return text ? TextToReal(*text) : 0.0;
}

// Eaton needs both the manufacturer and the model to answer; && stops after a failed manufacturer
// read, so the model is then not asked. Family::None returns false without logging anything.
bool SnmpDriver::ConnectToUPS() {
    bool result = false;
    if (m_family == Family::Eaton) {
        std::string manufacturer, model;
        result = ExecFuncSnmp(m_line.connectString, "GetManufacturer", manufacturer) &&
                 ExecFuncSnmp(m_line.connectString, "GetModel", model);
        if (result)
            m_ctx.log("ИБП " + manufacturer + " " + model + " успешно подключен", "", 1);
    } else if (m_family == Family::Apc) {
        std::string model;
        result = ExecFuncSnmp(m_line.connectString, "GetModel", model);
        if (result)
            m_ctx.log("ИБП " + model + " успешно подключен", "", 1);
    } else {
        return false;
    }
    // Only success calls the context's connected notification; a failure is logged at level 2 with
    // the connect string.
    if (!result)
        m_ctx.log("Не удалось подключиться к ИБП " + m_line.connectString, "", 2);
    else
        m_ctx.connected();
    return result;
}

std::string SnmpDriver::GetModel() {
    if (m_family == Family::Eaton) {
        std::optional<std::string> manufacturer = Query("GetManufacturer", "");
        std::optional<std::string> model = Query("GetModel", "");
        // If only one of the two answers, the other part is empty: a missing manufacturer gives "
        // Model".
        if (!manufacturer && !model)
            return {};
        return manufacturer.value_or("") + " " + model.value_or("");
    }
    // APC's name only; for Family::None, Text gives "".
    return Text("", "GetModel");
}

double SnmpDriver::GetFrequency() {
    const double v = Number("upsInputFrequency", "upsAdvInputFrequency");
    // The Eaton answer is divided by 10, so 500 becomes 50.0; the APC answer is used as given.
    return m_family == Family::Eaton ? v / 10 : v;
}

double SnmpDriver::GetBatteryVoltage() {
    // Only Eaton has a name here, so an APC line reads 0 / 10 = 0.
    return Number("upsBatteryVoltage", "") / 10;
}

double SnmpDriver::GetMaxTimeWork() {
    const double v = Number("upsEstimatedMinutesRemaining", "upsAdvBatteryRunTimeRemaining");
    // The APC answer is divided by 6000 in all, so 360000 becomes 60; the Eaton answer is used as
    // given.
    return m_family == Family::Apc ? v / 60 / 100 : v;
}

// Only APC has a name, so an Eaton line or a failed query gives the empty code and 0. The mapping
// is "2"→2, "3"→3, "5" to "8"→4, "1"→5, "9"→6, and any other code 0.
uint8_t SnmpDriver::GetFaulInfo() {
    const std::string code = Trim(Text("", "upsAdvInputLineFailCause"));
    if (code == "2")
        return 2;
    if (code == "3")
        return 3;
    if (code == "5" || code == "6" || code == "7" || code == "8")
        return 4;
    if (code == "1")
        return 5;
    if (code == "9")
        return 6;
    return 0;
}

TStatus SnmpDriver::GetStatus() {
    TStatus st;
    // Readiness is written twice, to the context's shared flag and to UPSReady in the state, so
    // both always agree.
    auto setReady = [this](bool ready) {
        *m_ctx.upsReady = ready;
        m_ctx.editState([ready](TUpsState& s) { s.UPSReady = ready; });
    };
    // powerFault is raised when L[4] is set and no power-fault event is recorded. The flag is then
    // read again so the restore test sees any change powerFault made, and powerRestore follows
    // only when a fault is recorded and L[3] is set.
    auto decide = [this, &st] {
        bool eventPowerFault = false;
        m_ctx.editState([&](TUpsState& s) { eventPowerFault = s.EventPowerFault; });
        if (!eventPowerFault && st.L[4])
            m_ctx.powerFault();
        m_ctx.editState([&](TUpsState& s) { eventPowerFault = s.EventPowerFault; });
        if (eventPowerFault && st.L[3])
            m_ctx.powerRestore();
    };
    if (m_family == Family::Eaton) {
        // Eaton: a status of "3" sets L[6] and "4" sets L[7]; any answer marks the UPS ready, a
        // failed query not ready.
        if (std::optional<std::string> v = Query("GetStatus", "")) {
            const std::string code = Trim(*v);
            st.L[6] = code == "3";
            st.L[7] = code == "4";
            setReady(true);
        } else {
            setReady(false);
        }
        // Zero seconds on battery sets L[3], more sets L[4], and a non-number sets neither; decide
        // runs only when this query answered.
        if (std::optional<std::string> v = Query("upsSecondsOnBattery", "")) {
            int seconds = 0;
            const bool whole = ParseInt(Trim(*v), seconds);
            st.L[3] = whole && seconds == 0;
            st.L[4] = whole && seconds > 0;
            decide();
        }
        // An output source of "6" sets L[2], "7" sets L[1].
        if (std::optional<std::string> v = Query("xupsOutputSource", "")) {
            const std::string code = Trim(*v);
            st.L[2] = code == "6";
            st.L[1] = code == "7";
        }
    } else if (m_family == Family::Apc) {
        if (std::optional<std::string> v = Query("", "upsBasicBatteryStatus")) {
            st.L[6] = Trim(*v) == "3";
            setReady(true);
        } else {
            setReady(false);
        }
        // A replace indicator of "2" sets L[7]. Output status "2", "3", "4" and "12" set L[3],
        // L[4], L[2] and L[1]; a failed output query leaves all four clear, so decide below then
        // changes nothing.
        st.L[7] = Trim(Text("", "upsAdvBatteryReplaceIndicator")) == "2";
        const std::string output = Trim(Text("", "upsBasicOutputStatus"));
        st.L[3] = output == "2";
        st.L[4] = output == "3";
        st.L[2] = output == "4";
        st.L[1] = output == "12";
        decide();
    }
    return st;
}

void SnmpDriver::Beep() {
    // The beep sounds only when SoundShutDownEvent in the Harvola section is true, which it is by
    // default.
    if (IniReadBool(m_ctx.settingFile, "Harvola", "SoundShutDownEvent", true))
        zentrova::Beep(1000, 100, m_ctx.settingFile);
}

void SnmpDriver::UPSPowerOFFAndReturnWhenACOn() {
    // An SNMP UPS is not switched over this line; the command is logged as on every line.
    m_ctx.log("- отправлена команда: Отключить ИБП до появления напряжения в сети. ", "", 2);
    Beep();
}

// The off time is not used; only the beep is made.
void SnmpDriver::UPSPowerOff(int /*onTime*/) {
    Beep();
}

} // namespace zentrova
