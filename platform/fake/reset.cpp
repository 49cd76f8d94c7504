#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_units.h"

namespace fake {

void reset() {
    detail::reset_drives();
    detail::reset_file_faults();
    detail::reset_clock();
    detail::reset_memory();
    detail::reset_tnc();
    detail::reset_keyboard();
    detail::reset_console();
    detail::reset_machine();
    detail::reset_sensor();
    detail::reset_status();
}

} // namespace fake
