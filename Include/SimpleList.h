// Doubly linked list that owns its nodes but never what a value points to.
#pragma once

#include <cstdint>

// Keeps values in heap nodes linked both ways, with head, tail and count updated together: both
// ends are null exactly when the count is 0. Appending takes constant time, removal by index walks
// from the head, and callers iterate through head() and Node::next. Copying is disabled, since two
// lists sharing nodes would delete them twice.
template <class T>
class SimpleList {
public:
    struct Node {
        T value;
        Node* next;
        Node* prev;
    };

    SimpleList() = default;
    SimpleList(const SimpleList&) = delete;
    SimpleList& operator=(const SimpleList&) = delete;
    virtual ~SimpleList() { clear(); }

    void add(const T& value) {
        Node* node = new Node{value, nullptr, m_tail};
        if (m_tail)
            m_tail->next = node;
        else
            m_head = node;
        m_tail = node;
        ++m_count;
    }

    void remove(uint64_t index) {
        if (index >= m_count) return;
        Node* node = m_head;
        for (uint64_t i = 0; i < index; ++i) node = node->next;
        if (node->prev)
            node->prev->next = node->next;
        else
            m_head = node->next;
        if (node->next)
            node->next->prev = node->prev;
        else
            m_tail = node->prev;
        // Unlinked on both sides by now; if it was the single node, both ends have become null.
        delete node;
        --m_count;
    }

    void clear() {
        Node* node = m_head;
        while (node) {
            // Read next before the delete frees the node that holds it.
            Node* next = node->next;
            delete node;
            node = next;
        }
        m_head = m_tail = nullptr;
        m_count = 0;
    }

    Node* head() const { return m_head; }
    Node* tail() const { return m_tail; }
    uint64_t count() const { return m_count; }

private:
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    uint64_t m_count = 0;
};
