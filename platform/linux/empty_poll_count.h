// The station asks "has anything arrived?" in tight loops while it waits for
// an answer. After many empty answers in a row the next check may wait up to
// a millisecond, so that a silent line does not keep a core busy; a drain,
// which stops at the first empty answer, is never slowed.
#pragma once

namespace linux_platform {

class EmptyPollCount {
public:
    static constexpr unsigned patience = 200; // empty answers before waiting
    static constexpr int wait_ms = 1;

    // True when this check should wait before it answers.
    bool should_wait() const { return empties_ >= patience; }
    void answered(bool something) { empties_ = something ? 0 : (empties_ < patience ? empties_ + 1 : patience); }

private:
    unsigned empties_ = 0;
};

} // namespace linux_platform
