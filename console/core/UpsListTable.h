#pragma once
// The console's list of UPSes and groups: one row per UPS or group, arranged as a tree through
// Key_ID and Parent_ID. It is both what the main window shows and the working copy the list editor
// changes; only the window thread touches it.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace zentrova::console {

struct UpsRow {
    int Key_ID = 0;
    int Parent_ID = 0; // 0 = top level
    std::string UPSName;
    std::string UPSserverIP;
    int UDPport = 0;
    std::string AcPass; // the stored form (AcPassHash), never the typed password
    int isGroup = 0;
    int UpsDataID = 0;          // slot 1 ... for a UPS row, 0 for a group
    int Tls = 0;                // 1: the agent is reached over TLS
    std::string TlsFingerprint; // the agent's certificate the user trusted; empty: none yet
    std::string TlsDeclined;    // a certificate the user refused to trust, not asked about again
    // Display only, never stored.
    int Icon = 0;
    std::string State, Uin, ChargBat, Load;
};

class UpsListTable {
public:
    static constexpr const char* kNewGroupName = "Новая группа";

    std::vector<UpsRow>& Rows() { return m_rows; }
    const std::vector<UpsRow>& Rows() const { return m_rows; }
    bool Empty() const { return m_rows.empty(); }
    void Clear() { m_rows.clear(); }

    // A key no row uses: the wanted one when it is free (and not 0), otherwise the largest + 1.
    int GetNewKey_ID(int aKey_ID = 0) const;
    // Appends a top-level group named "Новая группа" and returns its key.
    int CreateNewGroupUps();
    // Appends a top-level UPS row with a new key and returns its key.
    int AddUps(const std::string& name, const std::string& ip, int port, const std::string& storedPass);

    UpsRow* FindByKey(int key);
    const UpsRow* FindByKey(int key) const;
    int IndexOfKey(int key) const;

    // The parent a row is shown under: its Parent_ID when that row exists and the chain above it
    // reaches the top level; a row whose parent is missing, names itself or sits in a cycle is
    // shown at the top level.
    int ShownParent(int key) const;
    // ShownParent of every row, in table order, in one pass (a thousand rows take no quadratic walk).
    std::vector<int> ShownParents() const;
    // Rows shown directly under a parent (0 = top level), in table order.
    std::vector<int> ShownChildren(int parentKey) const;
    // ShownChildren of every parent at once, as row indices in table order, keyed by the parent's
    // key (0 = top level): a whole tree is built in one pass instead of one pass per row.
    std::unordered_map<int, std::vector<size_t>> ShownChildRows() const;
    // The row and everything shown under it.
    std::vector<int> Subtree(int key) const;

    // Deletes the rows and everything shown under them.
    void DeleteWithSubtrees(const std::vector<int>& keys);
    // A drop makes the target the row's parent: only onto a group or a top-level row, never onto
    // the row itself or one of its descendants. target 0 moves the row to the top level.
    bool CanDrop(int key, int targetKey) const;
    bool Drop(int key, int targetKey);

private:
    std::vector<UpsRow> m_rows;
};

} // namespace zentrova::console
