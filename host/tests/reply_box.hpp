#pragma once
// Test helper: collects the one reply of a call. Replies arrive through the
// default main context, so waiting iterates it (bounded).

#include "framework/plugin.hpp"

#include <glib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vexlorin::testing {

struct reply_box : invoke_responder::sink {
    bool done = false;
    bool ok = false;
    std::string text;                     // JSON text, or the error
    error_code code = error_code::failed; // of an error
    std::vector<std::uint8_t> bytes;      // for byte results
    void resolve_json(std::string json_text) override { finish(true, std::move(json_text)); }
    void resolve_bytes(std::vector<std::uint8_t> b) override {
        bytes = std::move(b);
        finish(true, std::string(bytes.begin(), bytes.end()));
    }
    void reject(error failure) override {
        code = failure.code;
        finish(false, std::move(failure.message));
    }
    void finish(bool success, std::string t) {
        done = true;
        ok = success;
        text = std::move(t);
    }
};

inline bool iterate_until(const std::function<bool()>& condition,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

inline std::shared_ptr<reply_box> wait(std::shared_ptr<reply_box> box) {
    iterate_until([&] { return box->done; });
    return box;
}

} // namespace vexlorin::testing
