/*
 * Keeps one process-wide pointer to the text services in use. It starts at a built-in locale-free
 * object, installing replaces it, and readers fetch it afresh on each call.
 */
#include "interface/core/textservices.h"

#include "interface/core/utf.h"

#include <atomic>

namespace voxtrel::core {

namespace {
    class PlainTextServices final : public TextServices {
    public:
        int collate(std::string_view a, std::string_view b) const override { return compareUtf16(a, b); }
        std::string toLower(std::string_view text) const override
        {
            std::string out(text);
            // Bytes of multi-byte characters are 0x80 or above, so they pass through unchanged.
            for (char& c : out)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            return out;
        }
    };

    const PlainTextServices g_plain;
    std::atomic<const TextServices*> g_installed { &g_plain };
} // namespace

const TextServices& textServices() { return *g_installed.load(std::memory_order_acquire); }

void installTextServices(const TextServices* services)
{
    // Null brings the fallback back, so the pointer is never null.
    g_installed.store(services ? services : &g_plain, std::memory_order_release);
}

} // namespace voxtrel::core
