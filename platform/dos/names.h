// DOS file names: the 8.3 form a host name is shown in, the matching of DOS
// masks, and the names the platform lets the station create.
#pragma once

#include <cstddef>
#include <string>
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

// The form DOS gives a name it looks up or creates: the part before the dot
// cut to 8 characters and the part after it to 3, spelling kept ("Meridan.Data"
// is "Meridan.Dat"). false when it has none: no base, a second dot, a blank,
// a control character or a character DOS refuses in names.
bool dos_form_of(std::string_view name, std::string* out);

} // namespace dos
