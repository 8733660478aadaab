/*
 * Reads one value from an SNMP v1 agent with net-snmp and turns it into text. GetAnswered parses
 * the dotted OID and opens a single session to udp:host:port. It sends up to target.attempts GET
 * requests itself and converts the first variable of the first error-free answer with ValueText.
 * answered says whether any reply came at all, error replies included. InitLibrary runs once per
 * process before the first session, and Get is GetAnswered without that flag.
 */
#include "shared/SnmpClient.h"

#include "shared/Cp1251.h"
#include "shared/TextUtils.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <charconv>
#include <cstring>
#include <mutex>

namespace zentrova {
namespace {

void InitLibrary() {
    static std::once_flag once;
    // call_once makes concurrent first calls set the library up exactly once.
    std::call_once(once, [] {
        // A client only: no configuration files, no MIB loading, no persistent state.
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        netsnmp_session probe;
        snmp_sess_init(&probe); // the library's one-time set-up
    });
}

std::string Unsigned(unsigned long long v) {
    return std::to_string(v);
}

} // namespace

// ".1.3.6" gives 1, 3, 6; "1..3", "1.3.", "1.x", a sign, an arc above 0xFFFFFFFF, a single arc, or
// more than MAX_OID_LEN arcs all give nothing.
std::optional<std::vector<unsigned long>> SnmpClient::ParseOid(const std::string& text) {
    std::string_view s = text;
    if (!s.empty() && s.front() == '.')
        s.remove_prefix(1);
    std::vector<unsigned long> parts;
    while (!s.empty()) {
        unsigned long v = 0;
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || v > 0xFFFFFFFFul)
            return std::nullopt;
        parts.push_back(v);
        s.remove_prefix(static_cast<size_t>(ptr - s.data()));
        if (s.empty())
            break;
        if (s.front() != '.' || s.size() == 1)
            return std::nullopt;
        s.remove_prefix(1);
    }
    if (parts.size() < 2 || parts.size() > MAX_OID_LEN)
        return std::nullopt;
    return parts;
}

std::optional<std::string> SnmpClient::ValueText(uint8_t type, const uint8_t* bytes, size_t length) {
    // A null buffer is accepted only with length 0, as for an empty string.
    if (bytes == nullptr && length > 0)
        return std::nullopt;
    // Copies into a local so the buffer needs no alignment; too few bytes for the type gives
    // nothing.
    auto native = [&](auto zero) -> std::optional<decltype(zero)> {
        if (length < sizeof zero)
            return std::nullopt;
        decltype(zero) v;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    };
    switch (type) {
    case ASN_INTEGER: {
        auto v = native(long{});
        return v ? std::optional(std::to_string(*v)) : std::nullopt;
    }
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER: {
        // Bits above the low 32 are masked off, so a value held sign-extended as all ones reads as
        // 4294967295.
        auto v = native(static_cast<unsigned long>(0));
        // Unsigned 32-bit types; the library keeps them in a long.
        return v ? std::optional(Unsigned(*v & 0xFFFFFFFFul)) : std::nullopt;
    }
    case ASN_COUNTER64: {
        auto v = native(counter64{});
        // A high half of 1 and a low half of 5 give 4294967301.
        return v ? std::optional(Unsigned((static_cast<unsigned long long>(v->high & 0xFFFFFFFFul) << 32) |
                                          (v->low & 0xFFFFFFFFul)))
                 : std::nullopt;
    }
    case ASN_OCTET_STR:
    case ASN_OPAQUE: {
        // At most kMaxText bytes are converted from CP1251; the rest is dropped.
        std::string_view raw(reinterpret_cast<const char*>(bytes), std::min(length, kMaxText));
        return Cp1251ToUtf8(raw);
    }
    case ASN_IPADDRESS: {
        if (length < 4)
            return std::nullopt;
        // The first four bytes are written as dotted decimal, and any further bytes are ignored.
        return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
               std::to_string(bytes[3]);
    }
    case ASN_OBJECT_ID: {
        std::string text;
        // Only whole oid-sized elements, at most MAX_OID_LEN of them, are read; a zero length
        // yields an empty string rather than nothing.
        for (size_t i = 0; i + sizeof(oid) <= length && i / sizeof(oid) < MAX_OID_LEN; i += sizeof(oid)) {
            oid part;
            std::memcpy(&part, bytes + i, sizeof part);
            text += (text.empty() ? "" : ".") + Unsigned(part);
        }
        return text;
    }
    default: // null, no such object or instance, end of view, and types this system has no text for
        return std::nullopt;
    }
}

std::optional<std::string> SnmpClient::Get(const SnmpTarget& target, const std::string& oidText) {
    bool answered = false;
    return GetAnswered(target, oidText, answered);
}

std::optional<std::string> SnmpClient::GetAnswered(const SnmpTarget& target, const std::string& oidText,
                                                   bool& answered) {
    answered = false;
    auto oidParts = ParseOid(Trim(oidText));
    // A bad OID or a blank host returns before any network use, with answered false.
    if (!oidParts || Trim(target.host).empty())
        return std::nullopt;
    InitLibrary();
    oid name[MAX_OID_LEN];
    for (size_t i = 0; i < oidParts->size(); ++i)
        name[i] = (*oidParts)[i];

    netsnmp_session settings;
    snmp_sess_init(&settings);
    std::string peer = "udp:" + Trim(target.host) + ":" + std::to_string(target.port);
    // settings points into peer and community, which stay alive until the session is closed.
    std::string community = target.community;
    settings.peername = peer.data();
    settings.version = SNMP_VERSION_1;
    settings.community = reinterpret_cast<u_char*>(community.data());
    settings.community_len = community.size();
    // Milliseconds to microseconds: 1500 becomes 1500000.
    settings.timeout = static_cast<long>(target.timeoutMs) * 1000;
    settings.retries = 0; // the attempts are counted here: an error answer also leads to the next
    void* session = snmp_sess_open(&settings);
    if (session == nullptr)
        return std::nullopt;

    std::optional<std::string> result;
    // With attempts at 0 or less, nothing is sent and nothing is returned.
    for (int attempt = 0; attempt < target.attempts; ++attempt) {
        netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
        // A GET needs only the name; the empty octet string is a placeholder value.
        snmp_pdu_add_variable(request, name, oidParts->size(), ASN_OCTET_STR, "", 0);
        netsnmp_pdu* answer = nullptr;
        const int status = snmp_sess_synch_response(session, request, &answer); // frees request
        if (status == STAT_SUCCESS && answer != nullptr)
            answered = true;
        // An error status marks answered but does not count, so the next attempt follows.
        const bool counts = status == STAT_SUCCESS && answer != nullptr && answer->errstat == SNMP_ERR_NOERROR;
        if (counts) {
            if (netsnmp_variable_list* v = answer->variables)
                result = ValueText(v->type, v->val.string, v->val_len);
            snmp_free_pdu(answer);
            break; // the first counted answer decides, with or without a value
        }
        if (answer)
            snmp_free_pdu(answer);
    }
    snmp_sess_close(session);
    return result;
}

} // namespace zentrova
