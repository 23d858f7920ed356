#pragma once
// The files the user handed to the host by dropping them onto the window,
// each held open under a random handle: the host sends such a file itself
// ("plugin:http|upload_file") from its descriptor, and the page names it only
// by its handle, never by a path.
//
// A drop offers its files. The page keeps those it puts in its tray and
// releases each once it is sent or taken out; the next drop lets go of the
// files the previous one offered and the page did not keep, and a new page
// load lets go of all of them (the page that held them is gone). A file's
// descriptor closes when its handle is let go and no sending still reads it.
// At most `k_limit` files are held at once, so that no drop can use up the
// descriptors the program needs.

#include "platform/opened_file.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlorin {

// What became of one dropped path: held, or refused because there was no room
// for it (in the registry or among the program's descriptors) or because it
// is no regular file that could be opened.
enum class drop_fate { taken, limit, unreadable };
// The reason the page reads for a refused path: "limit" or "unreadable".
std::string_view drop_refusal_name(drop_fate fate);

// How opening one dropped path went.
enum class open_outcome { opened, out_of_descriptors, unreadable };

// What a drop may take.
struct drop_room {
    std::size_t registry = 0; // chosen_files::room()
    // The soft limit of open files, none when there is none; 0 when it
    // cannot be told (then nothing is taken).
    std::optional<std::uint64_t> descriptor_limit;
    std::size_t descriptors_open = 0;
};

// Goes through a drop's `count` paths in order and says what becomes of each.
// At most as many are taken as the registry has room for and the program can
// spare descriptors for (the limit less those open and a reserve for the
// toolkit, the engine and the network: a quarter of the limit, at least 128);
// `open(i)` opens path i and runs only while there is room, so the paths past
// it are refused "limit" unopened. Out of descriptors part way, the room ends
// there.
std::vector<drop_fate> plan_drop(std::size_t count, const drop_room& room,
                                 const std::function<open_outcome(std::size_t)>& open);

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
    // Lets go of every file, kept or not.
    void release_all();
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
