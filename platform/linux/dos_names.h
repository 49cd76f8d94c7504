// DOS file names: the 8.3 form a host name is shown in, the matching of DOS
// masks, and the names the platform lets the station create.
#pragma once

#include <cstddef>
#include <string_view>

namespace dos {

constexpr size_t short_name_size = 13; // "FILENAME.EXT" and NUL

// The upper-case 8.3 form of a host name; false when the name has none
// (too long, several dots, characters DOS does not allow).
bool short_name_of(std::string_view host_name, char (&out)[short_name_size]);

// DOS mask matching on 8.3 names: the mask is widened to 8 + 3 positions
// ('*' fills the rest of its part with '?'), then every position matches
// '?' or the same letter regardless of case. So "*.*" matches every name,
// "*" only names without an extension, "A*B.TXT" the same as "A*.TXT".
bool mask_matches(std::string_view mask, std::string_view short_name);

// Case-insensitive equality of two names (ASCII letters fold).
bool same_name(std::string_view a, std::string_view b);

// A name the station may create: not empty, no longer than the host allows,
// no control characters and none of the characters DOS reserves for
// wildcards, drives and devices.
bool creatable_name(std::string_view name);

} // namespace dos
