#pragma once
// The file name a save dialog offers for a suggested path.

#include <string>
#include <string_view>

namespace vexlorin::plugins {

// The base name of `suggested`: the text after the last "/" or "\", without
// leading dots and control characters. Empty when nothing remains.
std::string save_file_name(std::string_view suggested);

} // namespace vexlorin::plugins
