// A strict check that a text is one JSON document (RFC 8259), so that tests
// can tell a rendering that a browser or a script would refuse.
#pragma once

#include <string>

namespace station_test {

// Empty when text is valid JSON, else where and why it is not.
std::string json_error(const std::string& text);

} // namespace station_test
