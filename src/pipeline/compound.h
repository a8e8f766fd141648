#pragma once

// Building blocks of compound pipeline stages: a filter made of owned
// members, a fan-out to several sinks, a filter watched by an observer and a
// function wrapped as a sink.

#include "base/assert.h"
#include "pipeline/connectable.h"
#include "pipeline/connectablecollection.h"

#include <functional>
#include <utility>
#include <vector>

namespace pipeline {

/// A filter made of members that its derived class creates, connects and
/// registers (one members.add per member) in its constructor; the order of
/// registration fixes the reverse order of forwarding and destruction.
/// prepare, unprepare and setProperty reach every member but not the
/// compound's downstream sink; a derived class that needs a key itself handles
/// it and then calls CompoundFilter::setProperty. The derived tryPut routes
/// items to its first member.
template <class S, class T> class CompoundFilter : public AbstractFilter<S, T> {
public:
    void prepare() override { members.prepare(); }
    void unprepare() override { members.unprepare(); }
    void setProperty(const int *key, const void *value) override { members.setProperty(key, value); }

protected:
    ConnectableCollection members;
};

/// Offers every item to each of its sinks in the order they were connected;
/// setSink adds a sink instead of replacing. The sinks are not owned and must
/// outlive their use.
template <class T> class While : public Filter<T, T> {
public:
    void setSink(Sink<T> *sink) override { sinks.push_back(sink); }

    /// True when every sink accepted; stops at the first that refuses.
    bool tryPut(T *item) override {
        for (Sink<T> *sink : sinks) {
            if (!sink->tryPut(item)) {
                return false;
            }
        }
        return true;
    }

private:
    std::vector<Sink<T> *> sinks;
};

/// Passes items downstream under the eyes of an observer (not owned), which
/// may refuse an item before it goes on and may change the answer after. The
/// observer must outlive the filter, and a sink must be connected before items
/// flow.
template <class T> class ObservableFilter : public AbstractFilter<T, T> {
public:
    class Observer {
    public:
        virtual ~Observer() = default;
        /// False keeps the item from going downstream.
        virtual bool notifyBefore(T *item) {
            (void)item;
            return true;
        }
        /// Receives the downstream answer and gives the filter's answer.
        virtual bool notifyAfter(bool result) { return result; }
    };

    /// A null observer passes every item and answer through unchanged.
    explicit ObservableFilter(Observer *observer = nullptr) : observer(observer) {}
    void setObserver(Observer *observer) { this->observer = observer; }
    Observer *getObserver() const { return observer; }

    bool tryPut(T *item) override {
        KALMUR_ASSERT(this->sink != nullptr);
        if (observer == nullptr) {
            return this->sink->tryPut(item);
        }
        if (!observer->notifyBefore(item)) {
            return false;
        }
        return observer->notifyAfter(this->sink->tryPut(item));
    }

private:
    Observer *observer;
};

/// A sink that hands each item to a callable returning bool: a lambda, a
/// small function object, or a member function bound to its object (the
/// object is not owned and must outlive the adapter's use).
template <class F, class T> class FunctionToSinkAdapter : public Sink<T> {
public:
    explicit FunctionToSinkAdapter(F function) : function(std::move(function)) {}
    bool tryPut(T *item) override { return std::invoke(function, item); }

private:
    F function;
};

} // namespace pipeline
