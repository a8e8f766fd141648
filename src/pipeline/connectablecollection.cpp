/*
 * Keeps the owned members of a compound element in a singly linked list whose front is the last
 * one added; prepare, unprepare, setProperty and clear walk it from there, which gives the reverse
 * order of adding.
 */
#include "pipeline/connectablecollection.h"

namespace pipeline {

ConnectableCollection::~ConnectableCollection() {
    clear();
}

void ConnectableCollection::add(Connectable *member) {
    if (member == nullptr || contains(member)) {
        return;
    }
    // After adding A, B and C the list reads C, B, A, so C is prepared first and also deleted
    // first.
    head = new Node{head, member};
}

bool ConnectableCollection::contains(const Connectable *member) const {
    for (const Node *node = head; node != nullptr; node = node->next) {
        if (node->member == member) {
            return true;
        }
    }
    return false;
}

void ConnectableCollection::prepare() {
    for (Node *node = head; node != nullptr; node = node->next) {
        node->member->prepare();
    }
}

void ConnectableCollection::unprepare() {
    for (Node *node = head; node != nullptr; node = node->next) {
        node->member->unprepare();
    }
}

void ConnectableCollection::setProperty(const int *key, const void *value) {
    for (Node *node = head; node != nullptr; node = node->next) {
        node->member->setProperty(key, value);
    }
}

void ConnectableCollection::clear() {
    while (head != nullptr) {
        Node *node = head;
        // Unlink first so that a member's destructor never sees itself listed.
        head = node->next;
        delete node->member;
        delete node;
    }
}

} // namespace pipeline
