#pragma once
// A C++ convenience over the plain records: SignalHolder<Record> owns one
// record and releases its arrays (sigkit::release) when it goes away.
//
//   sigkit::SignalHolder<sigkit::MultiSignal> in;
//   if (sigkit::read_wav(in.get(), "in.wav") != sigkit::Status::ok) { ... }
//   for (int64_t i = 0; i < in->frame_count * in->channel_count; ++i) in->samples[i] *= 0.5;
//   // in's array is freed here
//
// The holder starts with an empty record (zeros, null arrays), is moved and
// never copied, and release() may be called early; reset() releases and
// hands out the record to be filled again. take() hands the record over to
// a caller who then owns its arrays.

#include <utility>

#include "sigkit/core/signal.hpp"

namespace sigkit {

template <class Record>
class SignalHolder {
public:
    SignalHolder() : record_{} {}
    /// Takes over `record` and its arrays.
    explicit SignalHolder(const Record& record) : record_(record) {}
    ~SignalHolder() { sigkit::release(&record_); }
    SignalHolder(const SignalHolder&) = delete;
    SignalHolder& operator=(const SignalHolder&) = delete;
    SignalHolder(SignalHolder&& other) noexcept : record_(other.take()) {}
    SignalHolder& operator=(SignalHolder&& other) noexcept {
        if (this != &other) {
            sigkit::release(&record_);
            record_ = other.take();
        }
        return *this;
    }

    /// The record, for a reader to fill or a writer to read. A reader
    /// overwrites it without releasing: to fill a holder again, use reset().
    Record* get() { return &record_; }
    const Record* get() const { return &record_; }
    Record* operator->() { return &record_; }
    const Record* operator->() const { return &record_; }
    Record& operator*() { return record_; }
    const Record& operator*() const { return record_; }

    /// Frees the arrays now and empties the record.
    void release() { sigkit::release(&record_); }

    /// release(), then the record for a reader to fill again.
    Record* reset() {
        sigkit::release(&record_);
        return &record_;
    }

    /// Gives the record and its arrays to the caller, leaving this holder
    /// empty.
    Record take() {
        Record r = record_;
        record_ = Record{};
        return r;
    }

private:
    Record record_;
};

}  // namespace sigkit
