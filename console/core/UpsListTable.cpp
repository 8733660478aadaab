/*
 * Implements keys, lookups and tree operations over a flat vector of rows. Rows are found by a
 * linear scan of Key_ID, and the tree exists only through Parent_ID. ShownParents is the central
 * pass: it decides for every row at once whether its parent link is honoured or the row falls back
 * to the top level. ShownChildren, ShownChildRows and Subtree build on that pass, and deletion and
 * drag-and-drop go through Subtree, so they follow what the user sees rather than the raw
 * Parent_ID values.
 */
#include "console/core/UpsListTable.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace zentrova::console {

int UpsListTable::GetNewKey_ID(int aKey_ID) const {
    // A single pass finds both the largest key and whether the wanted key is taken. With keys 3
    // and 7, wanted 5 gives 5, while wanted 3 or 0 gives 8; an empty table with wanted 0 gives 1.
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
    // Parent_ID stays at its default of 0, so the new group sits at the top level after every
    // existing row.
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
    // With duplicate keys, the first row in table order is the one found.
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].Key_ID == key)
            return static_cast<int>(i);
    return -1;
}

UpsRow* UpsListTable::FindByKey(int key) {
    int i = IndexOfKey(key);
    // The pointer points into m_rows, which push_back and erase may move, so it must not be kept
    // across AddUps, CreateNewGroupUps or DeleteWithSubtrees.
    return i < 0 ? nullptr : &m_rows[static_cast<size_t>(i)];
}

const UpsRow* UpsListTable::FindByKey(int key) const {
    int i = IndexOfKey(key);
    return i < 0 ? nullptr : &m_rows[static_cast<size_t>(i)];
}

int UpsListTable::ShownParent(int key) const {
    const UpsRow* row = FindByKey(key);
    // A row with no parent, or whose parent is missing, is shown at the top level without any
    // walk.
    if (!row || row->Parent_ID == 0 || !FindByKey(row->Parent_ID))
        return 0;
    // Walk up: reaching the top level proves the chain sound; meeting a row twice is a cycle.
    std::unordered_set<int> seen{key};
    int at = row->Parent_ID;
    while (at != 0) {
        // seen starts with the row itself, so a chain leading back to key counts as a cycle. For
        // example, 5 -> 7 -> 5 returns 0, and so does a loop higher up, such as 5 -> 7 -> 9 -> 7.
        if (!seen.insert(at).second)
            return 0;
        const UpsRow* up = FindByKey(at);
        // A missing ancestor ends the chain just as the top level does, so the row keeps its
        // parent.
        if (!up)
            break;
        at = up->Parent_ID;
    }
    return row->Parent_ID;
}

std::vector<int> UpsListTable::ShownParents() const {
    // This maps each key to its row index; with duplicate keys, emplace keeps the first row, which
    // matches IndexOfKey.
    std::unordered_map<int, size_t> index;
    index.reserve(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i)
        index.emplace(m_rows[i].Key_ID, i);
    // Each row has at most one parent, so the walks upward form chains that end at the top, at a
    // missing row, or in a cycle. 0 not yet known, 1 on the current walk, 2 chain ends, 3 cycle.
    std::vector<uint8_t> state(m_rows.size(), 0);
    std::vector<size_t> path;
    // Each row is walked at most once, and every row on a path takes the verdict its walk reached,
    // so the whole pass stays linear.
    for (size_t start = 0; start < m_rows.size(); ++start) {
        path.clear();
        size_t at = start;
        uint8_t verdict = 2;
        while (true) {
            // A row whose chain runs into an already-decided cycle inherits verdict 3. Example:
            // with A top-level, B under A, and C and D naming each other, B gets 2 from A, while C
            // and D get 3.
            if (state[at] >= 2) {
                verdict = state[at];
                break;
            }
            if (state[at] == 1) {
                verdict = 3;
                break;
            }
            state[at] = 1;
            path.push_back(at);
            auto it = m_rows[at].Parent_ID == 0 ? index.end() : index.find(m_rows[at].Parent_ID);
            if (it == index.end())
                break;
            at = it->second;
        }
        for (size_t p : path)
            state[p] = verdict;
    }
    std::vector<int> shown(m_rows.size(), 0);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        int parent = m_rows[i].Parent_ID;
        // State 2 alone is not enough, because a walk also ends cleanly at a missing parent; that
        // row is shown at the top level.
        if (parent != 0 && state[i] == 2 && index.count(parent))
            shown[i] = parent;
    }
    return shown;
}

std::vector<int> UpsListTable::ShownChildren(int parentKey) const {
    std::vector<int> keys;
    std::vector<int> parents = ShownParents();
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (parents[i] == parentKey && m_rows[i].Key_ID != parentKey)
            keys.push_back(m_rows[i].Key_ID);
    return keys;
}

std::unordered_map<int, std::vector<size_t>> UpsListTable::ShownChildRows() const {
    std::unordered_map<int, std::vector<size_t>> children;
    std::vector<int> parents = ShownParents();
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].Key_ID != parents[i])
            children[parents[i]].push_back(i);
    return children;
}

std::vector<int> UpsListTable::Subtree(int key) const {
    // One pass over the rows to index children, then a walk: the tree of 1024 rows stays linear.
    std::unordered_map<int, std::vector<int>> children;
    std::vector<int> parents = ShownParents();
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (parents[i] != 0)
            children[parents[i]].push_back(m_rows[i].Key_ID);
    std::vector<int> result;
    // An unknown key gives an empty list, so deleting or dropping it changes nothing.
    if (!FindByKey(key))
        return result;
    std::vector<int> todo{key};
    std::unordered_set<int> seen;
    while (!todo.empty()) {
        int k = todo.back();
        todo.pop_back();
        // The start key is always first; the rest follow depth-first, and seen keeps a key listed
        // under several rows from being added twice.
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
    // The given subtrees may overlap, for example a key inside another's subtree or a key listed
    // twice; the set removes each row once.
    for (int key : keys)
        for (int k : Subtree(key))
            doomed.insert(k);
    // Rows are removed by key, so every row sharing a doomed key goes, and pointers from FindByKey
    // are no longer valid afterwards.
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
    // A UPS row (not a group) accepts a drop only while it is itself shown at the top level, so
    // UPS rows never nest more than one level under another UPS.
    if (!target->isGroup && ShownParent(targetKey) != 0)
        return false;
    std::vector<int> below = Subtree(key);
    // Subtree includes key itself, so this refuses a drop onto the row itself or onto anything
    // shown below it, either of which would make a cycle.
    return std::find(below.begin(), below.end(), targetKey) == below.end();
}

bool UpsListTable::Drop(int key, int targetKey) {
    if (!CanDrop(key, targetKey))
        return false;
    // CanDrop has just found the row, so the pointer is not null.
    FindByKey(key)->Parent_ID = targetKey;
    return true;
}

} // namespace zentrova::console
