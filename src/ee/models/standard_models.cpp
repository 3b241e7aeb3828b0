// The model lookup: the directory must be a known install's model folder (compared by
// components), and the joined path must resolve to itself, so neither a "." or ".." nor a link
// anywhere on the way can lead elsewhere. Names are case-sensitive on disk; only the extension
// is compared without case.
#include "ee/models/standard_models.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "ee/file_kind.h"
#include "ee/job_files.h"
#include "ee/tools.h"
#include "fs/path_parts.h"
#include "util/fd.h"
#include "util/fd_io.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace brindlex::ee {
namespace {

constexpr std::string_view kNoModel = "No matching standard KiCad model.";
constexpr std::string_view kLibrarySuffix = ".3dshapes";
constexpr std::string_view kModelExtensions[] = {"step", "stp", "wrl", "vrml"};

}  // namespace

bool is_standard_model_name(const std::string& name) {
    if (name.size() > kModelNameLimit || name.find_first_of("\\:") != std::string::npos || has_control_character(name))
        return false;
    auto slash = name.find('/');
    if (slash == std::string::npos) return false;
    std::string_view library = std::string_view(name).substr(0, slash);
    std::string_view file = std::string_view(name).substr(slash + 1);
    if (library.size() <= kLibrarySuffix.size() || !library.ends_with(kLibrarySuffix) || library.front() == '.')
        return false;
    if (file.empty() || file.front() == '.' || file.find('/') != std::string_view::npos) return false;
    auto dot = file.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string extension = ascii_lower(file.substr(dot + 1));
    return std::find(std::begin(kModelExtensions), std::end(kModelExtensions), extension) != std::end(kModelExtensions);
}

Result<std::string> ee_model(const std::string& directory, const std::string& name) {
    const KicadApp* app = nullptr;
    for (const auto& candidate : kicad_app_candidates())
        if (paths_equal(candidate.models, directory)) app = &candidate;
    if (!app) return fail("Unknown KiCad model directory.");
    if (!is_standard_model_name(name)) return fail(std::string(kNoModel));

    const std::string path = join(app->models, name);
    auto canonical = canonical_path(path);
    struct stat st {};
    if (!canonical || *canonical != path || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail(std::string(kNoModel));

    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return os_error(errno);
    std::string bytes = TRY(read_at_most(fd.get(), static_cast<std::size_t>(kModelSizeLimit) + 1));
    if (bytes.size() > kModelSizeLimit) return fail("Standard model is larger than 8 MiB.");
    return bytes;
}

}  // namespace brindlex::ee
