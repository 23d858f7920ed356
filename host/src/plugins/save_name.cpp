#include "plugins/save_name.hpp"

namespace vexlorin::plugins {

std::string save_file_name(std::string_view suggested) {
    const auto sep = suggested.find_last_of("/\\");
    std::string_view base = sep == std::string_view::npos ? suggested : suggested.substr(sep + 1);
    std::string out;
    for (unsigned char c : base) {
        if (c < 0x20 || c == 0x7f) continue;
        out += static_cast<char>(c);
    }
    const auto first = out.find_first_not_of('.');
    if (first == std::string::npos) return {};
    out.erase(0, first);
    // Trailing blanks would make a name the file manager cannot show.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

} // namespace vexlorin::plugins
