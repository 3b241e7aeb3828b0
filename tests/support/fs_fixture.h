// Helpers for the project-file tests: calling a file command the way the bridge does, and
// building small trees of files, folders and links.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace brindlex::test {

// The command's reply: its JSON text, "BYTES:<n>" for raw bytes, or "ERR:<failure text>".
std::string file_command(const std::string& name, nlohmann::json payload);

// The path with every link resolved (temporary folders may sit behind one).
std::string real(const std::string& path);
void make_dir(const std::string& path, int mode = 0755);
void make_link(const std::string& target, const std::string& link);
// How many save temporaries (".brindlex-*.tmp") the folder holds.
std::size_t save_temporaries(const std::string& folder);

}  // namespace brindlex::test
