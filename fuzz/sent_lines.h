// What the station sends, send by send (tnc_send_observer), put together
// into the lines each channel gets. One send is at most 255 characters (the
// send's 8-bit position and the formatting buffer), and so is a line, but
// for the lines the station composes of several sends (a record's fields
// between fixed words): each of those has its own bound, the sum of its
// parts, and every part must stay within its field's width.
#pragma once

#include <cstddef>

namespace fuzz {

// From now on every send is checked as it goes out, and every channel
// starts on a fresh line. The watch stays until stop_watching_sent_lines.
void watch_sent_lines();
// Checks what is left of a line without its end, and stops the watch.
void stop_watching_sent_lines();

// The longest line that the station composes of records' fields (the
// calculator's variable listing aside, which grows with the variables).
size_t longest_composed_line();

} // namespace fuzz
