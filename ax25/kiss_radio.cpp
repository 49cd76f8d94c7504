#include "ax25/kiss_radio.h"

#include <string>

#include "ax25/kiss_framing.h"

namespace ax25 {

Time KissRadio::transmit(const Frame& frame, Time now) {
    const std::string bytes = build(frame);
    write_(kiss::encode_data(port_, bytes));
    return air_.queued(bytes.size(), now);
}

} // namespace ax25
