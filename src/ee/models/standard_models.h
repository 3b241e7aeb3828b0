// One file of KiCad's standard 3D model library, for the 3D view: only from the model folder of
// a KiCad install that discovery knows, only a "Library.3dshapes/file" name with a model
// extension, and never through a link.
#pragma once

#include <cstdint>
#include <string>

#include "lib/result.h"

namespace brindlex::ee {

inline constexpr std::size_t kModelNameLimit = 480;
inline constexpr std::uint64_t kModelSizeLimit = 8ull * 1024 * 1024;

// Whether the name has the shape of a standard model: "Lib.3dshapes/part.step" (or .stp, .wrl,
// .vrml in any case), at most 480 bytes, no "\", ":" or control character, no hidden part.
bool is_standard_model_name(const std::string& name);

// The model's bytes, or one text for the user.
Result<std::string> ee_model(const std::string& directory, const std::string& name);

}  // namespace brindlex::ee
