#include "common/failure.h"

#include <new>
#include <stdexcept>

namespace voxtrel {

std::string exceptionText(std::exception_ptr error, std::string_view outOfMemory)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return std::string(outOfMemory);
    } catch (const std::length_error&) {
        // A container asked for more than it can ever hold: the same shortage to the user.
        return std::string(outOfMemory);
    } catch (const std::exception& e) {
        return "Unerwarteter Fehler / Unexpected error: " + std::string(e.what());
    } catch (...) {
    }
    return "Unerwarteter Fehler / Unexpected error";
}

} // namespace voxtrel
