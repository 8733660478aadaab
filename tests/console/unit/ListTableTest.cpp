// The list as a tree: keys, parents that are missing or form a cycle, drops and deletions.
#include "console/core/UpsListTable.h"

#include <gtest/gtest.h>

namespace zentrova::console {
namespace {

// rows: key, parent, isGroup
UpsListTable Make(std::initializer_list<std::tuple<int, int, int>> rows) {
    // Pushes rows straight into Rows() without key assignment, so tests can build duplicate keys,
    // missing parents and cycles. Each row's name is "row" followed by its key.
    UpsListTable t;
    for (auto [key, parent, group] : rows) {
        UpsRow r;
        r.Key_ID = key;
        r.Parent_ID = parent;
        r.isGroup = group;
        r.UPSName = "row" + std::to_string(key);
        t.Rows().push_back(r);
    }
    return t;
}

TEST(UpsListTable, NewKeysAreTheWantedOneWhenFreeElseLargestPlusOne) {
    UpsListTable empty;
    // With keys 3 and 9, both the default and the taken 3 give 9 + 1 = 10, while the free 4 is
    // returned as is.
    EXPECT_EQ(empty.GetNewKey_ID(), 1);
    EXPECT_EQ(empty.GetNewKey_ID(7), 7);
    UpsListTable t = Make({{3, 0, 0}, {9, 0, 1}});
    EXPECT_EQ(t.GetNewKey_ID(), 10);
    EXPECT_EQ(t.GetNewKey_ID(3), 10);
    EXPECT_EQ(t.GetNewKey_ID(4), 4);
    // GetNewKey_ID only computes a key and reserves nothing, so the group still gets 10.
    EXPECT_EQ(t.CreateNewGroupUps(), 10);
    EXPECT_EQ(t.FindByKey(10)->UPSName, "Новая группа");
    EXPECT_EQ(t.FindByKey(10)->isGroup, 1);
}

struct ParentCase {
    const char* name;
    UpsListTable table;
    int key;
    int shownParent;
};

class ShownParentTest : public testing::TestWithParam<ParentCase> {};

// Compares three ways of finding a row's shown parent: ShownParent by key, ShownParents by row
// index, and ShownChildRows as row indices per parent, checked against ShownChildren.
TEST_P(ShownParentTest, RowsWithoutASoundChainAreShownAtTheTop) {
    const UpsListTable& t = GetParam().table;
    EXPECT_EQ(t.ShownParent(GetParam().key), GetParam().shownParent);
    // The one-pass forms used for drawing agree.
    EXPECT_EQ(t.ShownParents()[static_cast<size_t>(t.IndexOfKey(GetParam().key))], GetParam().shownParent);
    const auto children = t.ShownChildRows();
    for (int parent : {0, GetParam().shownParent}) {
        std::vector<int> keys;
        if (auto it = children.find(parent); it != children.end())
            for (size_t index : it->second)
                keys.push_back(t.Rows()[index].Key_ID);
        EXPECT_EQ(keys, t.ShownChildren(parent)) << parent;
    }
}

// A missing parent, a row that is its own parent, a two-row cycle and a row under a cycle all end
// at 0. Only an unbroken chain to the top keeps the stored parent, as Nested shows.
INSTANTIATE_TEST_SUITE_P(Cases, ShownParentTest,
                         testing::Values(ParentCase{"UnderGroup", Make({{1, 0, 1}, {2, 1, 0}}), 2, 1},
                                         ParentCase{"MissingParent", Make({{1, 0, 1}, {2, 5, 0}}), 2, 0},
                                         ParentCase{"OwnParent", Make({{2, 2, 0}}), 2, 0},
                                         ParentCase{"TwoRowCycle", Make({{1, 2, 1}, {2, 1, 1}}), 1, 0},
                                         ParentCase{"BelowACycle", Make({{1, 2, 1}, {2, 1, 1}, {3, 1, 0}}), 3, 0},
                                         ParentCase{"Nested", Make({{1, 0, 1}, {2, 1, 1}, {3, 2, 0}}), 3, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpsListTable, EveryRowIsReachableEvenInACycle) {
    // Rows 1 and 2 form a cycle, 3 hangs under it and 4 names a missing parent; the top level
    // lists all of them in row order.
    UpsListTable t = Make({{1, 2, 1}, {2, 1, 1}, {3, 1, 0}, {4, 9, 0}});
    // All rows shown at the top level: nothing is lost from view.
    EXPECT_EQ(t.ShownChildren(0), (std::vector<int>{1, 2, 3, 4}));
}

struct DropCase {
    const char* name;
    int key, target;
    bool allowed;
};

class DropTest : public testing::TestWithParam<DropCase> {};

TEST_P(DropTest, DropsOnlyOntoGroupsOrTopRowsAndNeverIntoItself) {
    // 1 group { 2 group { 3 ups }, 4 ups }, 5 ups at top, 6 ups under 1
    UpsListTable t = Make({{1, 0, 1}, {2, 1, 1}, {3, 2, 0}, {4, 1, 0}, {5, 0, 0}});
    // Drop must agree with CanDrop and change the parent only when allowed. UPS 4 may go onto the
    // top-level UPS 5, but 5 may not go onto UPS 3 inside group 2.
    EXPECT_EQ(t.CanDrop(GetParam().key, GetParam().target), GetParam().allowed);
    EXPECT_EQ(t.Drop(GetParam().key, GetParam().target), GetParam().allowed);
    if (GetParam().allowed) {
        EXPECT_EQ(t.FindByKey(GetParam().key)->Parent_ID, GetParam().target);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DropTest,
                         testing::Values(DropCase{"OntoGroup", 5, 1, true}, DropCase{"OntoTopUps", 4, 5, true},
                                         DropCase{"ToTopLevel", 3, 0, true}, DropCase{"OntoItself", 1, 1, false},
                                         DropCase{"OntoOwnChild", 1, 2, false},
                                         DropCase{"OntoOwnGrandchild", 1, 3, false},
                                         DropCase{"OntoNestedUps", 5, 3, false},
                                         DropCase{"OntoMissingRow", 5, 42, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpsListTable, DeletingAGroupDeletesEverythingUnderIt) {
    // Group 1 holds group 2, which holds 3, and also holds 4. Deleting 1 removes four rows and
    // leaves only the top-level 5.
    UpsListTable t = Make({{1, 0, 1}, {2, 1, 1}, {3, 2, 0}, {4, 1, 0}, {5, 0, 0}});
    t.DeleteWithSubtrees({1});
    ASSERT_EQ(t.Rows().size(), 1u);
    EXPECT_EQ(t.Rows()[0].Key_ID, 5);
}

} // namespace
} // namespace zentrova::console
