#pragma once
// The files the user handed to the host by dropping them onto the window,
// each held open under a random handle: the host sends such a file itself
// ("plugin:http|upload_file") from its descriptor, and the page names it only
// by its handle, never by a path.
//
// A drop offers its files. The page keeps those it puts in its tray and
// releases each once it is sent or taken out; the next drop lets go of the
// files the previous one offered and the page did not keep. A file's
// descriptor closes when its handle is let go and no sending still reads it.
// At most `k_limit` files are held at once, so that no drop can use up the
// descriptors the program needs.

#include "platform/opened_file.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vexlorin {

class chosen_files {
public:
    static constexpr std::size_t k_limit = 200;

    // The program's one registry.
    static chosen_files& shared();

    // How many files a new drop may add: the limit less the files the page
    // keeps (a new drop lets go of the others first).
    std::size_t room() const;
    // Lets go of the offered files that the page has not kept.
    void let_go_offered();
    // Holds the files of a drop, as many as there is room for, in order, and
    // answers the handles of those it holds.
    std::vector<std::string> offer(std::vector<std::shared_ptr<const opened_file>> files);
    // Keeps an offered file past the next drop; false when the handle is none.
    bool keep(std::string_view handle);
    // Lets go of a file; a handle that is none is ignored.
    void release(std::string_view handle);
    // The file of a handle, null when it is none.
    std::shared_ptr<const opened_file> find(std::string_view handle) const;
    std::size_t held() const;

private:
    struct entry {
        std::shared_ptr<const opened_file> file;
        bool kept = false;
    };
    mutable std::mutex m_mutex;
    std::map<std::string, entry, std::less<>> m_files;
};

} // namespace vexlorin
