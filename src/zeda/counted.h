#pragma once

namespace ZEDA::counted {

// Reference counting shared by the one-word handles of the model language (expression_t, type_t,
// symbol_t, frame_t). Each handle holds a plain pointer to a record whose `count` field is the number of
// handles pointing at it; the record is deleted when the last handle lets go. Instantiate only where the
// record type is complete.

template <class Record> void retain(Record *record) noexcept {
    if (record != nullptr) {
        ++record->count;
    }
}

template <class Record> void release(Record *record) noexcept {
    if (record != nullptr && --record->count == 0) {
        delete record;
    }
}

// Copy assignment. The new reference is taken and stored before the old one is dropped: the source may
// live inside the record being released (a node assigned one of its own children) or be the slot itself.
template <class Record> void assign(Record *&slot, Record *record) noexcept {
    retain(record);
    Record *old = slot;
    slot = record;
    release(old);
}

// Move assignment: the slot takes over the other handle's reference and the other handle becomes empty.
// Reading `other` before writing `slot` makes moving a handle into itself keep its reference.
template <class Record> void take(Record *&slot, Record *&other) noexcept {
    Record *record = other;
    other = nullptr;
    Record *old = slot;
    slot = record;
    release(old);
}

} // namespace ZEDA::counted
