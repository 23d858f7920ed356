// Serves every entry of the product asset table through serve_asset and
// compares the throughput with plain brotli decompression of the same
// entries, in the same run. The ratio is the figure (target >= 0.9).

#include "asset_server.hpp"
#include "config.hpp"

#include <brotli/decode.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace vexlorin::manifest;
using clock_type = std::chrono::steady_clock;

int main(int argc, char** argv) {
    // Rounds come from argv[1] through atoi and default to 200. Each round covers every table
    // entry once.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    const asset_table& table = embedded_asset_table();
    std::size_t bytes_per_round = 0;
    // The uncompressed total per round serves both measurements, so MB/s is computed from the same
    // byte count for raw and served.
    for (const auto& e : table.entries) bytes_per_round += e.size;

    // Runs fn `rounds` times and returns the wall time in seconds on the steady clock.
    auto time_it = [&](auto&& fn) {
        const auto start = clock_type::now();
        for (int r = 0; r < rounds; ++r) fn();
        return std::chrono::duration<double>(clock_type::now() - start).count();
    };

    std::size_t sink = 0;
    const double raw = time_it([&] {
        for (const auto& e : table.entries) {
            std::vector<std::uint8_t> out(e.size);
            std::size_t n = out.size();
            const auto packed = table.compressed(e);
            // On entry n is the buffer's capacity; the call sets it to the number of bytes it
            // wrote.
            BrotliDecoderDecompress(packed.size(), packed.data(), &n, out.data());
            sink += n;
        }
    });
    const double served = time_it([&] {
        for (const auto& e : table.entries) {
            auto r = serve_asset(table, e.key, k_content_security_policy, k_origin);
            sink += r.body.size();
        }
    });
    const double mb = static_cast<double>(bytes_per_round) * rounds / 1e6;
    std::printf("entries: %zu, uncompressed bytes per round: %zu, rounds: %d\n", table.entries.size(), bytes_per_round,
                rounds);
    std::printf("raw brotli decompression: %.1f MB/s\n", mb / raw);
    std::printf("serve_asset:              %.1f MB/s\n", mb / served);
    // Both throughputs divide the same byte count, so their ratio is raw time over served time:
    // for example raw 1.8 s and served 2.0 s give 0.900.
    std::printf("ratio serve/raw:          %.3f (target >= 0.9)\n", raw / served);
    // `sink` keeps the decoded and served lengths in use. The exit status is 1 when nothing was
    // produced.
    return sink == 0;
}
