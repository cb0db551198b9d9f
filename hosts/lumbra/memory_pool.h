// The memory of a batch without --memory: half the machine's, given to each
// job as its worker asks with what its file needs (read from the header),
// in the order they ask.  A job waits while the memory it needs is held by
// running ones, and the ones behind it wait too, so that a large file is
// not passed over for ever by small ones.  A file that needs more than the
// whole pool waits until nothing is held and is given the whole pool: it is
// refused only where it would be refused on its own.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <deque>

class MemoryPool {
public:
    explicit MemoryPool(uint64_t size) : size_(size) {}

    void Ask(pid_t worker, uint64_t needed) { asking_.push_back({worker, needed}); }

    // The next grant to hand out, when the first in line fits now; what it
    // is given is held until Release.
    bool NextGrant(pid_t* worker, uint64_t* amount)
    {
        if (asking_.empty())
            return false;
        const Request& first = asking_.front();
        const uint64_t given = first.needed > size_ ? size_ : first.needed;
        if (held_ + given > size_)
            return false;
        *worker = first.worker;
        *amount = given;
        held_ += given;
        asking_.pop_front();
        return true;
    }

    // A worker ended: what it held goes back, and a request it left is dropped.
    void Release(pid_t worker, uint64_t granted)
    {
        held_ -= granted;
        for (auto it = asking_.begin(); it != asking_.end(); ++it)
            if (it->worker == worker) {
                asking_.erase(it);
                break;
            }
    }

    size_t waiting() const { return asking_.size(); }
    uint64_t held() const { return held_; }

private:
    struct Request {
        pid_t worker;
        uint64_t needed;
    };
    uint64_t size_;
    uint64_t held_ = 0;
    std::deque<Request> asking_;
};
