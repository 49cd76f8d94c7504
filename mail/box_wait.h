// The waits of the box dialogue. A step runs serve while no TNC character
// waits (so that the station keeps serving its users and its minute
// duties), takes what the TNC completed, and then asks the wait's tests.
// Each wait has a bound counted on the station clock from the moment it was
// set: whole seconds or whole minutes gone by as the clock shows them, so
// that a clock read too late for one exact second or minute still ends the
// wait. A stop request or the planned end counts as the bound passed: no
// wait outlasts the station.
#pragma once

#include <cstdint>
#include <optional>

struct BoxWaitBound {
    long start;       // second of the day when the bound was set
    int unit_seconds; // 1 or 60
    int count;        // units to go by
};

// Read the clock now: the bound counts from this moment.
BoxWaitBound box_seconds_bound(int seconds);
BoxWaitBound box_minutes_bound(int minutes);

// One step of a wait; true when the bound has passed.
bool box_wait_step(const BoxWaitBound& bound, void (*serve)());

// Steps until the tests, given whether the bound has passed, return a
// result (a std::optional that holds one); that result is the wait's.
template <class Tests>
auto box_wait(const BoxWaitBound& bound, void (*serve)(), Tests tests) {
    for (;;) {
        if (const auto result = tests(box_wait_step(bound, serve))) return *result;
    }
}
