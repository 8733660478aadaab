#pragma once
// The certificate and key an agent shows on its TLS links, and the fingerprints clients pin.
//
// A line uses [UpsN] TlsCertificate/TlsKey, else the same keys of [Harvola], else the pair the
// agents make for themselves in Data/ (ECDSA P-256, self-signed, ten years). The self-made key is
// never overwritten: a missing certificate is made again from it, so its fingerprint stays.
#include <string>

typedef struct x509_st X509;

namespace zentrova {

struct TlsIdentityFiles {
    std::string certificate;
    std::string key;
    bool selfMade = false; // the agents' own pair in Data/, made when missing
};

class TlsIdentity {
public:
    static constexpr const char* kSelfMadeCertificate = "AgentTls.crt";
    static constexpr const char* kSelfMadeKey = "AgentTls.key";

    // The files line upsN of settingFile (Tessbar.ini in dataFolder) shows its clients.
    static TlsIdentityFiles FilesOfLine(const std::string& settingFile, int upsN, const std::string& dataFolder);

    // Makes the self-made pair's missing parts (a key only when there is none) and checks the key
    // file; empty when the pair is ready, else the reason, for a person.
    static std::string Provide(const TlsIdentityFiles& files);

    // Why the key file must not be used: readable or writable by others than its owner (for the
    // self-made key also by the group, and owned by another user than this process's); empty when
    // it may be used.
    static std::string KeyFileProblem(const std::string& path, bool selfMade);

    // "AB:CD:…": the SHA-256 of the certificate's DER form in upper-case hex pairs, as
    // `openssl x509 -noout -fingerprint -sha256` prints it.
    static std::string Fingerprint(X509* certificate);
    // The fingerprint of the first certificate of a PEM file; empty when it cannot be read.
    static std::string FileFingerprint(const std::string& path);
    // Fingerprints compared without regard to case or separators.
    static bool SameFingerprint(const std::string& a, const std::string& b);
};

} // namespace zentrova
