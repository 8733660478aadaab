/*
 * Decides when to ask the user whether to trust an agent's TLS certificate and stores the answer
 * on the row. A refused connection opens a question unless one is already open for the row, an
 * unknown fingerprint was declined, or a changed fingerprint was dismissed. Choosing the row in
 * the list asks again despite earlier answers. m_open holds the rows with a question out,
 * m_dismissed the changed fingerprints turned down per row, and Answered clears the open entry.
 */
#include "console/core/TlsTrustQuestions.h"

#include "shared/TlsIdentity.h"

namespace zentrova::console {

std::optional<TrustQuestion> TlsTrustQuestions::OnRefused(const UpsRow& row, const TlsPeerCheck& check) {
    // There is no question for a trusted peer, for a check with no seen fingerprint, or while the
    // row already has a question open, so repeated refusals never stack dialogs.
    if (check.kind == TlsPeerCheck::Kind::Trusted || check.seen.empty() || m_open.count(row.Key_ID))
        return std::nullopt;
    // A fingerprint the user declined is not asked about again; the row keeps saying why it is
    // not polled.
    if (check.kind == TlsPeerCheck::Kind::Unknown && TlsIdentity::SameFingerprint(row.TlsDeclined, check.seen))
        return std::nullopt;
    // A dismissal covers only the exact fingerprint it was shown for; a different changed
    // fingerprint is asked about again.
    if (auto it = m_dismissed.find(row.Key_ID);
        check.kind == TlsPeerCheck::Kind::Changed && it != m_dismissed.end() && it->second == check.seen)
        return std::nullopt;
    return Open(row, check);
}

std::optional<TrustQuestion> TlsTrustQuestions::OnChosen(const UpsRow& row, const TlsPeerCheck& check) {
    if (check.kind == TlsPeerCheck::Kind::Trusted || check.seen.empty() || m_open.count(row.Key_ID))
        return std::nullopt;
    return Open(row, check);
}

TrustQuestion TlsTrustQuestions::Open(const UpsRow& row, const TlsPeerCheck& check) {
    TrustQuestion q;
    q.rowKey = row.Key_ID;
    q.changed = check.kind == TlsPeerCheck::Kind::Changed;
    q.check = check;
    q.text = q.changed ? ChangedText(row, check) : QuestionText(row, check);
    // The row counts as having an open question until Answered erases this entry.
    m_open[row.Key_ID] = check.seen;
    return q;
}

void TlsTrustQuestions::Answered(UpsRow& row, const TrustQuestion& question, bool trust) {
    m_open.erase(question.rowKey);
    // Trusting pins the seen fingerprint and clears any earlier decline or dismissal. Declining an
    // unknown certificate is stored on the row in TlsDeclined. Declining a changed one is kept
    // only in m_dismissed, so the pinned fingerprint stays as it was.
    if (trust) {
        row.TlsFingerprint = question.check.seen;
        row.TlsDeclined.clear();
        m_dismissed.erase(question.rowKey);
    } else if (!question.changed) {
        row.TlsDeclined = question.check.seen;
    } else {
        m_dismissed[question.rowKey] = question.check.seen;
    }
}

std::string TlsTrustQuestions::QuestionText(const UpsRow& row, const TlsPeerCheck& check) {
    return "Агент " + row.UPSserverIP + ":" + std::to_string(row.UDPport) + " (" + row.UPSName +
           ") показал сертификат, который не подтверждает ни один удостоверяющий центр.\n\nОтпечаток SHA-256:\n" +
           check.seen +
           "\n\nСверьте его с выводом команды «zentrovactl tls fingerprint N» на компьютере агента. Доверять этому "
           "сертификату? Пока нет ответа, агенту ничего не отправляется; если ответить «Нет», этот ИБП не "
           "опрашивается, а "
           "вопрос повторится, когда вы выберете его в списке.";
}

std::string TlsTrustQuestions::ChangedText(const UpsRow& row, const TlsPeerCheck& check) {
    return "ВНИМАНИЕ: сертификат агента " + row.UPSserverIP + ":" + std::to_string(row.UDPport) + " (" + row.UPSName +
           ") изменился. Агенту ничего не отправляется.\n\nСохранённый отпечаток SHA-256:\n" + check.pinned +
           "\n\nПоказанный отпечаток SHA-256:\n" + check.seen +
           "\n\nЕсли ключ агента заменили намеренно, сверьте новый отпечаток с выводом «zentrovactl tls fingerprint "
           "N» на компьютере агента. Иначе кто-то может выдавать себя за агента.\n\nПринять новый сертификат? "
           "Отвечайте «Да», только если отпечатки совпали. Чтобы принять его позже, выберите этот ИБП в списке и "
           "ответьте «Да» на это предупреждение.";
}

} // namespace zentrova::console
