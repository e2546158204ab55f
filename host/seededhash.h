#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace voxtrel::host {

// A string hash keyed with per-process random bits, so that paths (outside text) cannot be
// chosen to collide in the host's tables.
struct SeededStringHash {
    SeededStringHash()
        : m_seed(std::random_device {}() | (uint64_t(std::random_device {}()) << 32))
    {
    }
    size_t operator()(const std::string& s) const
    {
        // FNV-1a over the seed and the bytes.
        uint64_t h = 1469598103934665603ull ^ m_seed;
        for (unsigned char c : s) {
            h ^= c;
            h *= 1099511628211ull;
        }
        return static_cast<size_t>(h ^ (h >> 29));
    }

private:
    uint64_t m_seed;
};

} // namespace voxtrel::host
