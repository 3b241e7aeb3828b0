// System error texts in the form the interface shows them.
#include "util/os_error.h"

#include <cstring>

namespace brindlex {

std::string os_error_text(int error_number) {
    char buffer[256];
    // GNU strerror_r: returns a pointer that may or may not be into buffer; it is thread-safe.
    const char* description = ::strerror_r(error_number, buffer, sizeof buffer);
    return std::string(description) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace brindlex
