#pragma once
// What the console does when an agent's certificate is not trusted: an unknown one is asked about
// once (as SSH does), a changed one is warned about with both fingerprints; one question or
// warning per row at a time, none again for a fingerprint already answered. The answer goes into
// the row, which the list file keeps.
#include "console/core/UpsListTable.h"

#include "shared/TlsLink.h"

#include <map>
#include <optional>
#include <string>

namespace zentrova::console {

struct TrustQuestion {
    int rowKey = 0;
    bool changed = false; // a warning: accepting it is a deliberate act, not the default
    TlsPeerCheck check;
    std::string text;
};

class TlsTrustQuestions {
public:
    // A poll of row found the certificate untrusted; the question to show now, if any.
    std::optional<TrustQuestion> OnRefused(const UpsRow& row, const TlsPeerCheck& check);
    // The user chose row in the list while its certificate is refused: the question again, even
    // for a fingerprint declined before, as this is how one is accepted on purpose later.
    std::optional<TrustQuestion> OnChosen(const UpsRow& row, const TlsPeerCheck& check);
    // The question about rowKey closed; trust: the user accepted the fingerprint it showed.
    // Writes the answer into the row: the fingerprint trusted, or the one declined.
    void Answered(UpsRow& row, const TrustQuestion& question, bool trust);

    static std::string QuestionText(const UpsRow& row, const TlsPeerCheck& check);
    static std::string ChangedText(const UpsRow& row, const TlsPeerCheck& check);

private:
    TrustQuestion Open(const UpsRow& row, const TlsPeerCheck& check);

    std::map<int, std::string> m_open;      // row key -> the fingerprint of the question on screen
    std::map<int, std::string> m_dismissed; // row key -> a changed fingerprint not accepted, warned once
};

} // namespace zentrova::console
