// Project-file test helpers.
#include "support/fs_fixture.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "lib/command.h"
#include "support/test_support.h"

namespace brindlex::test {

// JSON text and raw strings both come back unmarked, so the reply alone does not tell which kind
// the command gave.
std::string file_command(const std::string& name, nlohmann::json payload) {
    const CommandSpec* spec = all_commands().find(name);
    if (!spec) return "ERR:no command " + name;
    auto result = spec->body(CommandCall{name, std::move(payload), "main"});
    if (!result.ok()) return "ERR:" + result.message();
    if (auto* bytes = std::get_if<Bytes>(&*result)) return "BYTES:" + std::to_string(bytes->data.size());
    if (auto* text = std::get_if<JsonText>(&*result)) return text->text;
    // Throws std::bad_variant_access if the result holds neither of the kinds tested above.
    return std::get<RawString>(*result).text;
}

std::string real(const std::string& path) {
    // Given a null buffer, realpath allocates the result, hence the free after copying; a path
    // that does not exist fails.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) throw std::runtime_error("realpath failed: " + path);
    std::string out(resolved);
    ::free(resolved);
    return out;
}

void make_dir(const std::string& path, int mode) {
    // Makes one level only: the parent must exist, an existing folder throws, and the umask still
    // trims the mode.
    if (::mkdir(path.c_str(), mode) != 0) throw std::runtime_error("mkdir failed: " + path);
}

void make_link(const std::string& target, const std::string& link) {
    // The target is stored unchecked, so dangling links can be made.
    if (::symlink(target.c_str(), link.c_str()) != 0) throw std::runtime_error("symlink failed: " + link);
}

std::size_t save_temporaries(const std::string& folder) {
    std::size_t count = 0;
    // A folder that cannot be opened counts as 0, like an empty one.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* d = ::readdir(dir)) {
            std::string name = d->d_name;
            // rfind at position 0 matches only a prefix: ".brindlex-a.tmp" counts,
            // "x.brindlex-a.tmp" does not.
            if (name.rfind(".brindlex-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") ++count;
        }
        ::closedir(dir);
    }
    return count;
}

}  // namespace brindlex::test
