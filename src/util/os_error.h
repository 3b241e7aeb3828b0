// The one form in which a system error reaches the user: the system's description, a space and
// "(os error N)", as in "No such file or directory (os error 2)".
#pragma once

#include <string>

#include "lib/result.h"

namespace brindlex {

std::string os_error_text(int error_number);
inline Error os_error(int error_number) { return Error{os_error_text(error_number)}; }

}  // namespace brindlex
