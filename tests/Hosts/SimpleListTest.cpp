/*
 * Checks that a doubly linked list stays whole when nodes are added, removed and cleared. Forward
 * and Backward copy its values by following next from the head and prev from the tail, so
 * comparing both with one expected list reveals a link mended in only one direction. The tests
 * also check the count and the end pointers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "SimpleList.h"

namespace {

std::vector<int> Forward(const SimpleList<int>& list) {
    std::vector<int> values;
    for (auto* node = list.head(); node; node = node->next) values.push_back(node->value);
    return values;
}

std::vector<int> Backward(const SimpleList<int>& list) {
    std::vector<int> values;
    // Inserting at the front turns the backward walk into head-to-tail order, so the result can be
    // compared with the same expected values.
    for (auto* node = list.tail(); node; node = node->prev) values.insert(values.begin(), node->value);
    return values;
}

SimpleList<int>* MakeList(std::initializer_list<int> values) {
    auto* list = new SimpleList<int>();
    for (int v : values) list->add(v);
    return list;
}

struct RemoveCase {
    std::vector<int> values;
    uint64_t index;
    std::vector<int> expected;
};

TEST(SimpleList, RemoveKeepsBothDirectionsLinked) {
    const RemoveCase cases[] = {
        {{1}, 0, {}},                // the only node
        {{1, 2, 3}, 0, {2, 3}},      // head
        {{1, 2, 3}, 1, {1, 3}},      // middle
        {{1, 2, 3}, 2, {1, 2}},      // tail
        {{1, 2, 3}, 3, {1, 2, 3}},   // index equal to the count
        {{1, 2, 3}, 99, {1, 2, 3}},  // far past the end
        {{}, 0, {}},                 // empty list
    };
    for (const RemoveCase& c : cases) {
        SimpleList<int> list;
        for (int v : c.values) list.add(v);
        list.remove(c.index);
        EXPECT_EQ(Forward(list), c.expected);
        EXPECT_EQ(Backward(list), c.expected);
        // An index at or past the end must leave the count alone as well as the nodes.
        EXPECT_EQ(list.count(), c.expected.size());
        if (c.expected.empty()) {
            EXPECT_EQ(list.head(), nullptr);
            EXPECT_EQ(list.tail(), nullptr);
        } else {
            EXPECT_EQ(list.head()->prev, nullptr);
            EXPECT_EQ(list.tail()->next, nullptr);
        }
    }
}

TEST(SimpleList, AddAfterRemovingTheTailLinksToTheNewTail) {
    SimpleList<int> list;
    for (int v : {1, 2, 3}) list.add(v);
    list.remove(2);
    // With 3 gone, node 2 is the tail, so 4 has to be linked behind it in both directions.
    list.add(4);
    EXPECT_EQ(Forward(list), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(Backward(list), (std::vector<int>{1, 2, 4}));
}

TEST(SimpleList, ClearEmptiesAndTheListIsUsableAgain) {
    SimpleList<int>* list = MakeList({5, 6, 7});
    list->clear();
    EXPECT_EQ(list->count(), 0u);
    EXPECT_EQ(list->head(), nullptr);
    EXPECT_EQ(list->tail(), nullptr);
    // Adding after a clear shows that no pointer to a deleted node is left.
    list->add(8);
    EXPECT_EQ(Forward(*list), std::vector<int>{8});
    delete list;
}

}  // namespace
