#include "console/core/UpsListTable.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace zentrova::console {

int UpsListTable::GetNewKey_ID(int aKey_ID) const {
    int largest = 0;
    bool taken = false;
    for (const UpsRow& row : m_rows) {
        largest = std::max(largest, row.Key_ID);
        taken = taken || row.Key_ID == aKey_ID;
    }
    if (aKey_ID > 0 && !taken)
        return aKey_ID;
    return largest + 1;
}

int UpsListTable::CreateNewGroupUps() {
    UpsRow row;
    row.Key_ID = GetNewKey_ID();
    row.isGroup = 1;
    row.UPSName = kNewGroupName;
    m_rows.push_back(row);
    return row.Key_ID;
}

int UpsListTable::AddUps(const std::string& name, const std::string& ip, int port, const std::string& storedPass) {
    UpsRow row;
    row.Key_ID = GetNewKey_ID();
    row.UPSName = name;
    row.UPSserverIP = ip;
    row.UDPport = port;
    row.AcPass = storedPass;
    m_rows.push_back(row);
    return row.Key_ID;
}

int UpsListTable::IndexOfKey(int key) const {
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].Key_ID == key)
            return static_cast<int>(i);
    return -1;
}

UpsRow* UpsListTable::FindByKey(int key) {
    int i = IndexOfKey(key);
    return i < 0 ? nullptr : &m_rows[static_cast<size_t>(i)];
}

const UpsRow* UpsListTable::FindByKey(int key) const {
    int i = IndexOfKey(key);
    return i < 0 ? nullptr : &m_rows[static_cast<size_t>(i)];
}

int UpsListTable::ShownParent(int key) const {
    const UpsRow* row = FindByKey(key);
    if (!row || row->Parent_ID == 0 || !FindByKey(row->Parent_ID))
        return 0;
    // Walk up: reaching the top level proves the chain sound; meeting a row twice is a cycle.
    std::unordered_set<int> seen{key};
    int at = row->Parent_ID;
    while (at != 0) {
        if (!seen.insert(at).second)
            return 0;
        const UpsRow* up = FindByKey(at);
        if (!up)
            break;
        at = up->Parent_ID;
    }
    return row->Parent_ID;
}

std::vector<int> UpsListTable::ShownChildren(int parentKey) const {
    std::vector<int> keys;
    for (const UpsRow& row : m_rows)
        if (ShownParent(row.Key_ID) == parentKey && row.Key_ID != parentKey)
            keys.push_back(row.Key_ID);
    return keys;
}

std::vector<int> UpsListTable::Subtree(int key) const {
    // One pass over the rows to index children, then a walk: the tree of 1024 rows stays linear.
    std::unordered_map<int, std::vector<int>> children;
    for (const UpsRow& row : m_rows) {
        int parent = ShownParent(row.Key_ID);
        if (parent != 0)
            children[parent].push_back(row.Key_ID);
    }
    std::vector<int> result;
    if (!FindByKey(key))
        return result;
    std::vector<int> todo{key};
    std::unordered_set<int> seen;
    while (!todo.empty()) {
        int k = todo.back();
        todo.pop_back();
        if (!seen.insert(k).second)
            continue;
        result.push_back(k);
        for (int c : children[k])
            todo.push_back(c);
    }
    return result;
}

void UpsListTable::DeleteWithSubtrees(const std::vector<int>& keys) {
    std::unordered_set<int> doomed;
    for (int key : keys)
        for (int k : Subtree(key))
            doomed.insert(k);
    std::erase_if(m_rows, [&](const UpsRow& row) { return doomed.count(row.Key_ID) != 0; });
}

bool UpsListTable::CanDrop(int key, int targetKey) const {
    if (!FindByKey(key))
        return false;
    if (targetKey == 0)
        return true;
    const UpsRow* target = FindByKey(targetKey);
    if (!target)
        return false;
    if (!target->isGroup && ShownParent(targetKey) != 0)
        return false;
    std::vector<int> below = Subtree(key);
    return std::find(below.begin(), below.end(), targetKey) == below.end();
}

bool UpsListTable::Drop(int key, int targetKey) {
    if (!CanDrop(key, targetKey))
        return false;
    FindByKey(key)->Parent_ID = targetKey;
    return true;
}

} // namespace zentrova::console
