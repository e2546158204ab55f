/*
 * Keeps one process-wide pointer that it does not own; the release store pairs with the acquire
 * load across threads.
 */
#include "interface/core/schema/regexservices.h"

#include <atomic>

namespace voxtrel::core {

namespace {
    std::atomic<const RegexServices*> g_installed { nullptr };
} // namespace

const RegexServices* regexServices() { return g_installed.load(std::memory_order_acquire); }

void installRegexServices(const RegexServices* services) { g_installed.store(services, std::memory_order_release); }

} // namespace voxtrel::core
