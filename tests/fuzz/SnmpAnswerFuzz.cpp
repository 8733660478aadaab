// Feeds arbitrary bytes through net-snmp's parsing of an answer datagram and on to the text the
// SNMP driver takes from it, and through the driver's number and status rules.
#include "agent/ups/snmp/SnmpDriver.h"
#include "shared/SnmpClient.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zentrova;
    if (size == 0)
        return 0;
    // A typed value as the library holds it after parsing: the first byte the type.
    SnmpClient::ValueText(data[0], data + 1, size - 1);
    SnmpDriver::TextToReal(std::string(reinterpret_cast<const char*>(data), size));

    // A whole SNMP v1 message through the library's own parser, then the first value to text.
    static bool initialised = [] {
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        netsnmp_session s;
        snmp_sess_init(&s);
        return true;
    }();
    (void)initialised;
    std::vector<u_char> bytes(data, data + size);
    size_t length = bytes.size();
    u_char community[256];
    size_t communityLength = sizeof community;
    long version = 0;
    u_char* pdu = snmp_comstr_parse(bytes.data(), &length, community, &communityLength, &version);
    if (pdu != nullptr) {
        netsnmp_pdu* parsed = snmp_pdu_create(SNMP_MSG_RESPONSE);
        if (snmp_pdu_parse(parsed, pdu, &length) == 0 && parsed->variables != nullptr)
            SnmpClient::ValueText(parsed->variables->type, parsed->variables->val.string, parsed->variables->val_len);
        snmp_free_pdu(parsed);
    }
    return 0;
}
