#pragma once

// Work split between this thread and one more, with exceptions carried across: an
// exception thrown on the second thread would otherwise end the whole process.

#include <exception>
#include <thread>

namespace voxtrel {

// Runs `tail` on a second thread while `head` runs on this one, and returns once both
// have ended. When `head` throws, `stop` is called (to let `tail` end early) and the
// exception is rethrown after the second thread has ended; otherwise an exception of
// `tail` is rethrown here.
template <class Tail, class Head, class Stop> void runInTwo(Tail&& tail, Head&& head, Stop&& stop)
{
    std::exception_ptr tailError;
    std::thread second([&] {
        try {
            tail();
        } catch (...) {
            tailError = std::current_exception();
        }
    });
    try {
        head();
    } catch (...) {
        stop();
        second.join();
        throw;
    }
    second.join();
    if (tailError)
        std::rethrow_exception(tailError);
}

} // namespace voxtrel
