// Object relations: the target list of a pool set and the targets objects
// hold.
#include <gtest/gtest.h>

#include <string>

#include "engine/memory/mem.h"
#include "sim/dcb.h"
#include "sim/relations.h"
#include "tests/support/files.h"

namespace {

struct Relations : testing::Test {
    void* anchor = nullptr;
    DcbPoolSet set{};
    DCB* o[6] = {};
    void SetUp() override {
        test_InitArenas(1 << 20);
        anchor = mem_Alloc(0, 4, 0, "relations test");
        set = DcbPoolSet{};
        ASSERT_EQ(Dcb_CreatePool(sizeof(DcbAi), 6, &set.pools[1], &set), 1);
        for (DCB*& p : o) {
            p = Dcb_Take(&set.pools[1]);
            ASSERT_NE(p, nullptr);
            Dcb_Link(&set.active, p);
        }
    }
    void TearDown() override {
        mem_FreeFromAnchor(anchor);
        test_InitArenas(15728640, 1048576, 1048576);  // the game's, as other tests expect
    }
    // The target list as object numbers, head first, checking the back links.
    std::string list() {
        std::string s;
        const DCB* prev = nullptr;
        int n = 0;
        for (const DCB* p = set.targets; p && n < 10; p = p->target_next, n++) {
            EXPECT_EQ(p->target_prev, prev) << "back link of " << s.size();
            for (int i = 0; i < 6; i++)
                if (o[i] == p) s += (char)('0' + i);
            prev = p;
        }
        return s;
    }
};

TEST_F(Relations, RegisteringAndReleasingKeepTheListWhole) {
    struct Step {
        char op;  // r register, x release, c clear
        int object;
        const char* list;
    } steps[] = {
        {'r', 0, "0"},    {'r', 1, "10"},   {'r', 2, "210"},  {'r', 0, "210"},  // no object twice
        {'x', 1, "20"},   {'x', 2, "0"},    {'r', 3, "30"},   {'x', 0, "3"},
        {'x', 4, "3"},    {'r', 4, "43"},   {'c', 0, ""},     {'r', 1, "1"},  // after a clear, a fresh list
        {'x', 1, ""},     {'x', 1, ""},
    };
    for (const Step& s : steps) {
        if (s.op == 'r') Rel_Register(o[s.object], &set);
        if (s.op == 'x') Rel_Release(o[s.object]);
        if (s.op == 'c') Rel_ClearTargets(&set);
        EXPECT_EQ(list(), s.list) << s.op << s.object;
        if (s.op == 'x') {
            EXPECT_EQ(o[s.object]->target_prev, DCB_OFF_LIST) << "released " << s.object;
        }
    }
}

TEST_F(Relations, AReleasedObjectIsNoLongerAnybodysTarget) {
    for (DCB* p : o) Rel_Register(p, &set);
    o[1]->target = o[0];
    o[2]->target = o[0];
    o[3]->target = o[4];
    Rel_Release(o[0]);
    EXPECT_EQ(o[1]->target, nullptr);
    EXPECT_EQ(o[2]->target, nullptr);
    EXPECT_EQ(o[3]->target, o[4]);
    EXPECT_EQ(list(), "54321");
}

TEST_F(Relations, ClearingMarksEveryObjectAsHavingLeft) {
    for (DCB* p : o) Rel_Register(p, &set);
    Rel_ClearTargets(&set);
    EXPECT_EQ(set.targets, nullptr);
    for (DCB* p : o) EXPECT_EQ(p->target_prev, DCB_OFF_LIST);
}

}  // namespace
