/*
 * Turns UPS setting and message records into texts keyed by field and back again, checks texts
 * against Windows-1251 and their length, clamps numbers, compares sent and kept records field by
 * field, and works out which controls the check boxes enable. Build is the shared engine behind
 * SettingRecord and MessageRecord. The field tables give each field's key, kind and range, and the
 * Get and Set field functions convert between record and text.
 */
#include "console/core/SettingsForm.h"

#include "shared/Cp1251.h"
#include "shared/UpsMessageFields.h"
#include "shared/UpsSettingFields.h"

#include <algorithm>
#include <charconv>

namespace zentrova::console {
namespace {

// Counts UTF-8 characters by counting the bytes that are not continuation bytes (10xxxxxx), so
// "Жук" is 6 bytes but 3 characters.
int Utf8Length(const std::string& s) {
    int n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// A value that is not a whole integer from start to end becomes lo before clamping; "", "12a",
// "1.5" and anything beyond long long all do. "99" with range 0 ... 60 gives "60".
std::string ClampNumber(const std::string& value, int lo, int hi) {
    long long n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size())
        n = lo;
    return std::to_string(std::clamp<long long>(n, lo, hi));
}

// Starts from base, so fields absent from values keep base's value. The first text that fails
// CheckText stops the build, records its key and problem in refusal and returns nothing, so no
// partly built record is handed out.
template <typename Record, typename Field, size_t N, typename Set>
std::optional<Record> Build(const Record& base, const FieldValues& values, FieldRefusal& refusal,
                            const Field (&fields)[N], Set set, typename Field::Kind textKind) {
    Record r = base;
    for (const Field& f : fields) {
        auto it = values.find(f.key);
        if (it == values.end())
            continue;
        // For text fields maxValue is the limit in characters; other kinds use minValue and
        // maxValue as the numeric range.
        if (f.kind == textKind) {
            TextProblem p = CheckText(it->second, f.maxValue);
            if (p != TextProblem::None) {
                refusal = {f.key, p};
                return std::nullopt;
            }
            set(r, f, it->second);
        } else {
            set(r, f, ClampNumber(it->second, f.minValue, f.maxValue));
        }
    }
    return r;
}

} // namespace

// A text passes the encoding check only if converting it to Windows-1251 and back gives it
// unchanged. That check comes first, so a text that is both too long and not representable reports
// NotCp1251.
TextProblem CheckText(const std::string& utf8, int maxChars) {
    if (Cp1251ToUtf8(Utf8ToCp1251(utf8)) != utf8)
        return TextProblem::NotCp1251;
    if (Utf8Length(utf8) > maxChars)
        return TextProblem::TooLong;
    return TextProblem::None;
}

// Every field in the table gets an entry, so the map holds every key of the record, not just the
// changed ones.
FieldValues SettingValues(const TUpsSetting& s) {
    FieldValues v;
    for (const auto& f : kUpsSettingFields)
        v[f.key] = GetSettingField(s, f);
    return v;
}

FieldValues MessageValues(const TUpsMessage& m) {
    FieldValues v;
    for (const auto& f : kUpsMessageFields)
        v[f.key] = GetMessageField(m, f);
    return v;
}

std::optional<TUpsSetting> SettingRecord(const TUpsSetting& base, const FieldValues& values, FieldRefusal& refusal) {
    return Build(
        base, values, refusal, kUpsSettingFields,
        [](TUpsSetting& r, const UpsSettingField& f, const std::string& v) { SetSettingField(r, f, v); },
        UpsSettingField::Text);
}

std::optional<TUpsMessage> MessageRecord(const TUpsMessage& base, const FieldValues& values, FieldRefusal& refusal) {
    return Build(
        base, values, refusal, kUpsMessageFields,
        [](TUpsMessage& r, const UpsMessageField& f, const std::string& v) { SetMessageField(r, f, v); },
        UpsMessageField::Text);
}

// Walks the table in order, so the key returned is the earliest differing field in table order;
// later differences are not reported.
std::string FirstSettingDifference(const TUpsSetting& sent, const TUpsSetting& kept) {
    for (const auto& f : kUpsSettingFields)
        if (GetSettingField(sent, f) != GetSettingField(kept, f))
            return f.key;
    return {};
}

// Fields are compared as the texts the field table produces, so the comparison follows the same
// formatting used for display.
std::string FirstMessageDifference(const TUpsMessage& sent, const TUpsMessage& kept) {
    for (const auto& f : kUpsMessageFields) {
        const std::string was = GetMessageField(sent, f);
        const std::string is = GetMessageField(kept, f);
        // The agent never sends a stored SMTP password back: a kept one comes as the marker.
        if (std::string_view(f.key) == "EmailPasswordEdit" && !was.empty() && is == kStoredPasswordMarker)
            continue;
        if (was != is)
            return f.key;
    }
    return {};
}

// Each rule pairs a check box key with the controls it governs. The vector is built once, on the
// first call, and the same instance is returned after that.
const std::vector<EnablingRule>& SettingEnablingRules() {
    static const std::vector<EnablingRule> kRules = {
        {"CheckBoxRunPrgImmediateFaul", {"EditRunPrgImmediateFaul", "EditRunPrgImmediateFaulButton"}},
        {"CheckBoxRunPrgFaulEventFaul", {"EditRunPrgFaulEventFaul", "EditRunPrgFaulEventFaulButton"}},
        {"CheckBoxWaitRunProgramFaul", {"SpinEditWaitRunProgramFaul"}},
        {"CheckBoxShutDownPCfaul", {"ComboBoxMethodShutDownPCfaul"}},
        {"CheckBoxSutDownUPSFaul", {"SpinEditPauseBeforeUPSTurnOff", "ButtonPauseBeforeUPSTurnOff"}},
        {"CheckBoxRunPrgRestoreFaul", {"EditRunPrgRestoreFaul", "EditRunPrgRestoreFaulButton"}},
        {"CheckBoxOverHeatRunProg", {"EditOverHeatProg", "EditOverHeatProgButton"}},
        {"CheckBoxOverHeatWait", {"SpinEditOverHeatWait"}},
        {"CheckBoxOverHeatShutDownOrHibernate", {"ComboBoxOverHeatShutDownMethod"}},
        {"CheckBoxOverHeatUPSOff", {"SpinEditPauseBeforeOverHeatUPSOff", "ButtonPauseBeforeOverHeatUPSOff"}},
        {"CheckBoxRunPrgPlanner", {"EditRunPrgPlanner", "EditRunPrgPlannerButton"}},
        {"CheckBoxWaitRunPrgPlanner", {"SpinEditWaitRunPrgPlanner"}},
        {"CheckBoxSutDownComputerPlanner", {"ComboBoxMethodShutDownCompPlanner"}},
        {"CheckBoxShutDownUPSPlanner", {"SpinEditPauseBeforeUPSTurnOff1", "ButtonPauseBeforeUPSTurnOff1"}},
    };
    return kRules;
}

const std::vector<EnablingRule>& MessageEnablingRules() {
    // The service box comes last: unticked, it enables the user name and password whatever the
    // authentication box says.
    static const std::vector<EnablingRule> kRules = {
        {"AutorezCheckBox", {"EmailUserNameEdit", "EmailPasswordEdit"}},
        {"UseInternalMailService",
         {"SMTPServerEdit", "TlsConnect", "IpPortSMTPMail", "MessageFromEdit", "MessageEmailEdit", "AutorezCheckBox",
          "EmailUserNameEdit", "EmailPasswordEdit"},
         true},
    };
    return kRules;
}

// Rules apply in order, and assigning into the map lets a later rule overwrite a control an
// earlier rule set. For example, with the service box unticked, EmailUserNameEdit ends enabled
// even if AutorezCheckBox is unticked. A check box missing from values counts as unticked.
std::map<std::string, bool> EnabledControls(const std::vector<EnablingRule>& rules, const FieldValues& values) {
    std::map<std::string, bool> out;
    for (const EnablingRule& r : rules) {
        auto it = values.find(r.CheckBox);
        // Only the exact text "1" counts as ticked; "true" or " 1" do not.
        bool ticked = it != values.end() && it->second == "1";
        for (const char* d : r.Dependents)
            out[d] = r.Inverted ? !ticked : ticked;
    }
    return out;
}

} // namespace zentrova::console
