/*
 * Parses, applies, prints and sends edits of the notification record TUpsMessage. Arguments go
 * through ParseFieldAssignments with a range check. RunMailSettings then reads the record from the
 * agent, applies the assignments and writes the record back. It checks the answer field by field
 * before printing. The password field is never printed as itself.
 */
#include "tools/zentrovactl/MailSettingsEdit.h"

#include "shared/TextUtils.h"
#include "tools/zentrovactl/KeyValueFormat.h"

namespace zentrova::ctl {
namespace {

// The password field is recognised by its offset in the record, not by its key.
bool IsPassword(const UpsMessageField& f) {
    return f.offset == offsetof(TUpsMessage, EmailPasswordEdit);
}

// What is printed for a field: the password only as whether it is set.
std::string Shown(const TUpsMessage& m, const UpsMessageField& f) {
    std::string value = GetMessageField(m, f);
    if (IsPassword(f))
        return value.empty() ? "" : "***";
    return value;
}

} // namespace

std::optional<std::vector<MailAssignment>> ParseMailAssignments(const std::vector<std::string>& args,
                                                                std::string& error) {
    // Text fields are checked only for length. Booleans and numbers must lie in the field's range.
    // They are then rewritten as the decimal of the parsed integer, which the check can do because
    // value is passed by reference.
    return ParseFieldAssignments<TUpsMessage>(
        args, error, FindMessageField, "настроек сообщений", "mail-settings",
        [](const UpsMessageField& field, std::string& value) -> std::string {
            if (field.kind == UpsMessageField::Text)
                return MessageValueInRange(field, value)
                           ? ""
                           : "текст длиннее " + std::to_string(field.maxValue) + " символов";
            if (!MessageValueInRange(field, value))
                return "ожидается " +
                       (field.kind == UpsMessageField::Bool
                            ? std::string("0 или 1")
                            : "целое " + std::to_string(field.minValue) + " ... " + std::to_string(field.maxValue)) +
                       ", дано \"" + value + "\"";
            int n = 0;
            ParseInt(value, n);
            value = std::to_string(n);
            return "";
        });
}

void ApplyMailAssignments(TUpsMessage& message, const std::vector<MailAssignment>& assignments) {
    ApplyFieldAssignments(message, assignments);
}

namespace {

std::vector<ShownKey> ShownKeys(const TUpsMessage& message) {
    return ShownFields(message, kUpsMessageFields, Shown);
}

} // namespace

std::string FormatMailSettingsText(const TUpsMessage& message) {
    return FormatKeyValuesText(ShownKeys(message));
}

std::string FormatMailSettingsJson(const TUpsMessage& message) {
    return FormatKeyValuesJson(ShownKeys(message));
}

int RunMailSettings(AgentSession& session, const std::vector<MailAssignment>& assignments, bool json, std::ostream& out,
                    std::ostream& err, const std::function<int(ExchangeStatus)>& failure) {
    TUpsMessage message{};
    // The caller's failure function turns a failed exchange into the exit code.
    if (auto status = session.Request(kCmdGetMailSetting, message); status != ExchangeStatus::Ok)
        return failure(status);
    if (!assignments.empty()) {
        // The agent stores the record whole, so the fields not named go back as they were read.
        ApplyMailAssignments(message, assignments);
        // The copy is what gets sent, so stored holds the agent's answer afterwards while message
        // keeps what was asked for, and the two can be compared.
        TUpsMessage stored = message;
        if (auto status = session.Request(kCmdWriteMailSetting, stored); status != ExchangeStatus::Ok)
            return failure(status);
        for (const auto& a : assignments) {
            std::string want = GetMessageField(message, *a.field), got = GetMessageField(stored, *a.field);
            // An agent answers a stored password only as the marker.
            const bool passwordKept = IsPassword(*a.field) && !want.empty() && got == kStoredPasswordMarker;
            // A field that came back different ends the run with exit code 1. The field is named
            // through Shown, so a password stays hidden.
            if (want != got && !passwordKept) {
                err << "zentrovactl: агент не сохранил " << a.field->key << '=' << Shown(message, *a.field)
                    << " (в ответе: " << Shown(stored, *a.field)
                    << "). Проверьте, что агент поддерживает настройки сообщений и может записать свой файл "
                       "настроек.\n";
                return 1;
            }
        }
        // After a write, what is printed is the agent's answer, not the local edit.
        message = stored;
    }
    out << (json ? FormatMailSettingsJson(message) : FormatMailSettingsText(message));
    return 0;
}

} // namespace zentrova::ctl
