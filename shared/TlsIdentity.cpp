/*
 * Finds, makes and checks the certificate and key an agent presents, and computes and compares
 * SHA-256 fingerprints. FilesOfLine picks the file pair from the settings, falling back from the
 * line's own section to a shared section and then to the self-made pair in the data folder.
 * Provide then makes or checks that pair before it is used. The self-made key is created only when
 * absent, under a folder lock, and a certificate is made from it whenever the key is new or the
 * certificate cannot be read. Fingerprint, FileFingerprint and SameFingerprint produce and compare
 * the text clients pin.
 */
#include "shared/TlsIdentity.h"

#include "shared/FileIo.h"
#include "shared/IniHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

namespace zentrova {
namespace {

// 3650 days plus up to three leap days, in seconds, because X509_gmtime_adj takes its offset in
// seconds.
constexpr long kTenYears = 3653L * 24 * 3600;

// Lets unique_ptr call the matching OpenSSL free function, so every early return below releases
// what was allocated; BIO_free_all also frees any BIO chained behind.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Copies a memory BIO's contents out; a zero or negative size gives an empty string rather than a
// bad length cast to size_t.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

// Null when the file cannot be opened or holds no PEM private key that can be parsed.
PKeyPtr ReadKey(const std::string& path) {
    BioPtr bio(BIO_new_file(path.c_str(), "r"));
    if (!bio)
        return nullptr;
    return PKeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// The key is written once, to a file that did not exist, readable by its owner only from its
// first byte on.
std::string WriteNewKey(const std::string& path, EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || !PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr))
        return "the key could not be encoded";
    const std::string pem = BioText(bio.get());
    // O_EXCL makes creation fail if the file already exists, and O_NOFOLLOW refuses a symbolic
    // link at path, so the key is never written through an existing file; mode 0600 applies from
    // creation.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return "cannot create " + path + ": " + std::strerror(errno);
    // A short write or a failed fsync is a failure; close runs in any case and its failure counts
    // too. A partial file is removed, so the next start makes the key again instead of finding a
    // damaged one.
    bool ok = ::write(fd, pem.data(), pem.size()) == static_cast<ssize_t>(pem.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(path.c_str());
        return "cannot write " + path;
    }
    return {};
}

// Builds a self-signed certificate (version field 2 means X.509 v3) for key, with a random 128-bit
// serial, valid from an hour ago for ten years, with a CN naming this host. The PEM is written
// through ReplaceFile with mode 0644, since a certificate holds nothing secret.
std::string MakeCertificate(const std::string& path, EVP_PKEY* key) {
    X509Ptr cert(X509_new());
    if (!cert)
        return "no memory for a certificate";
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f; // a positive serial number
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600); // a client whose clock is a little behind
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kTenYears);
    X509_set_pubkey(cert.get(), key);
    // The buffer is zeroed and one byte less than its size is offered, so the name stays
    // terminated even when it is cut short.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string name = std::string("Zentrova agent ") + host;
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(name.c_str()), -1,
                               -1, 0);
    // Issuer equals subject, and the certificate is signed with its own key below.
    X509_set_issuer_name(cert.get(), subject);
    if (!X509_sign(cert.get(), key, EVP_sha256()))
        return "the certificate could not be signed";
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || !PEM_write_bio_X509(bio.get(), cert.get()))
        return "the certificate could not be encoded";
    if (!ReplaceFile(path, BioText(bio.get()), 0644))
        return "cannot write " + path;
    return {};
}

// Keeps only hex digits, upper-cased, so "ab:cd" and "ABCD" both become "ABCD".
std::string HexOnly(const std::string& text) {
    std::string out;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

// A source counts only when both its names are non-empty. For example, if section Ups3 names a
// certificate but no key, both are taken from the shared section; if that is also incomplete, the
// self-made pair in dataFolder is used.
TlsIdentityFiles TlsIdentity::FilesOfLine(const std::string& settingFile, int upsN, const std::string& dataFolder) {
    const std::string section = "Ups" + std::to_string(upsN);
    TlsIdentityFiles files;
    files.certificate = IniReadString(settingFile, section, "TlsCertificate", "");
    files.key = IniReadString(settingFile, section, "TlsKey", "");
    if (files.certificate.empty() || files.key.empty()) {
        files.certificate = IniReadString(settingFile, "Harvola", "TlsCertificate", "");
        files.key = IniReadString(settingFile, "Harvola", "TlsKey", "");
    }
    if (files.certificate.empty() || files.key.empty()) {
        files.certificate = dataFolder + "/" + kSelfMadeCertificate;
        files.key = dataFolder + "/" + kSelfMadeKey;
        files.selfMade = true;
    }
    return files;
}

std::string TlsIdentity::KeyFileProblem(const std::string& path, bool selfMade) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return "cannot read the TLS key " + path + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "the TLS key " + path + " is not a regular file";
    // 0077 refuses any group or other bits, and 0007 refuses only other bits. For example, mode
    // 0640 passes for a configured key but not for the self-made one, and the message then shows
    // "640".
    const mode_t forbidden = selfMade ? 0077 : 0007;
    if (st.st_mode & forbidden)
        return "the TLS key " + path + " may be read by others (mode " + std::to_string((st.st_mode >> 6) & 7) +
               std::to_string((st.st_mode >> 3) & 7) + std::to_string(st.st_mode & 7) +
               "); make it readable by its owner only (chmod 600) and start again";
    if (selfMade && st.st_uid != ::geteuid())
        return "the TLS key " + path + " belongs to another user; give it to the agent's user (chown) and start again";
    return {};
}

std::string TlsIdentity::Provide(const TlsIdentityFiles& files) {
    if (files.selfMade) {
        // Agents of several lines start together and share the pair: one makes it, the others wait.
        FolderLock lock(FolderOf(files.key));
        PKeyPtr key;
        bool newKey = false;
        // Only a missing key is made; an existing key that cannot be read is reported, never
        // replaced.
        if (::access(files.key.c_str(), F_OK) != 0) {
            key.reset(EVP_EC_gen("P-256"));
            if (!key)
                return "the TLS key could not be made";
            if (std::string problem = WriteNewKey(files.key, key.get()); !problem.empty())
                return problem;
            newKey = true;
        }
        // Also checked after creation: an existing key with loose permissions or another owner
        // stops the start.
        if (std::string problem = KeyFileProblem(files.key, true); !problem.empty())
            return problem;
        if (!key)
            key = ReadKey(files.key);
        if (!key)
            return "the TLS key " + files.key + " cannot be read; move it away to have a new one made";
        // A new key always needs a new certificate, because an older one carries another public
        // key; with an existing key, only a certificate that cannot be read is made again.
        if (newKey || FileFingerprint(files.certificate).empty())
            if (std::string problem = MakeCertificate(files.certificate, key.get()); !problem.empty())
                return problem;
        return {};
    }
    // Configured pairs are never made, only checked: the key file's mode and the certificate's
    // readability.
    if (std::string problem = KeyFileProblem(files.key, false); !problem.empty())
        return problem;
    if (FileFingerprint(files.certificate).empty())
        return "cannot read the TLS certificate " + files.certificate;
    return {};
}

// A null certificate or a failed digest gives an empty string. A SHA-256 digest of 32 bytes gives
// 32 hex pairs joined by 31 colons, 95 characters in all.
std::string TlsIdentity::Fingerprint(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!certificate || !X509_digest(certificate, EVP_sha256(), digest, &size))
        return {};
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        if (i)
            out += ':';
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::string TlsIdentity::FileFingerprint(const std::string& path) {
    BioPtr bio(BIO_new_file(path.c_str(), "r"));
    if (!bio)
        return {};
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    return Fingerprint(cert.get());
}

bool TlsIdentity::SameFingerprint(const std::string& a, const std::string& b) {
    const std::string x = HexOnly(a);
    // Exactly 64 hex digits are required, so two empty or malformed strings never compare equal.
    return x.size() == 64 && x == HexOnly(b);
}

} // namespace zentrova
