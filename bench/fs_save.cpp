// Benchmark: a 1.5 MB checked save (two content checks, temporary file, flush, rename) against
// the bare write + fsync + rename of the same bytes in the same folder. Alternating, medians.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fs/project_files.h"

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Makes a single `write` call, so a short write counts as a failure. `O_EXCL` refuses an existing
// `bare.tmp`; each successful round frees that name again through its rename, which is why the
// next round can create it.
bool bare_save(const std::string& folder, const std::string& bytes) {
    std::string temporary = folder + "/bare.tmp", target = folder + "/bare.txt";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    return ok && ::rename(temporary.c_str(), target.c_str()) == 0;
}

// Takes a copy, so the caller's samples keep their order. Needs at least one value; 21 samples
// give index 10, the 11th smallest, and an even count gives the upper of the two middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int iterations = argc > 1 ? std::atoi(argv[1]) : 21;
    // Under the current folder by default: /tmp is often a RAM disk, where a flush costs nothing.
    std::string base = argc > 2 ? argv[2] : ".";
    // `mkdtemp` overwrites the six X characters in place, so it needs this writable string and not
    // a constant.
    std::string pattern = base + "/bench-fs-save-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    // Gives an absolute path with symbolic links resolved, in memory from `malloc` that has to go
    // back through `free`.
    char* resolved = realpath(pattern.c_str(), nullptr);
    std::string folder = resolved;
    free(resolved);
    std::string a(brindlex::kTextReadLimit, 'a'), b(brindlex::kTextReadLimit, 'b');
    // Puts newlines at 0, 80, 160 and so on, which makes lines of 79 letters. Both texts get them
    // at the same places and differ in every other byte.
    for (std::size_t i = 0; i < a.size(); i += 80) a[i] = b[i] = '\n';
    std::string file = folder + "/edited.txt";
    std::ofstream(file, std::ios::binary) << a;

    std::vector<double> saves, bare;
    // Points at the text `edited.txt` holds now. It is handed to the save as the expected content,
    // so it may move on only after a save has succeeded.
    const std::string* on_disk = &a;
    for (int i = 0; i < iterations; ++i) {
        // Swaps between the two texts, so each save really changes the file: b first, then a, then
        // b.
        const std::string* next = on_disk == &a ? &b : &a;
        auto start = std::chrono::steady_clock::now();
        auto saved = brindlex::save_project_file(folder, file, *on_disk, *next);
        // The sample is taken before the result is checked, which keeps the check out of the time.
        saves.push_back(since(start));
        if (!saved.ok()) {
            std::fprintf(stderr, "save failed: %s\n", saved.message().c_str());
            return 1;
        }
        on_disk = next;
        start = std::chrono::steady_clock::now();
        if (!bare_save(folder, *next)) {
            std::perror("bare save");
            return 1;
        }
        bare.push_back(since(start));
    }
    std::string cleanup = "rm -rf '" + folder + "'";
    (void)std::system(cleanup.c_str());
    std::printf("fs_save: 1,500,000-byte saves, %d each, alternating, in %s\n", iterations, base.c_str());
    std::printf("  save_project_file        median %.2f ms   min %.2f   max %.2f\n", median(saves),
                *std::min_element(saves.begin(), saves.end()), *std::max_element(saves.begin(), saves.end()));
    std::printf("  write + fsync + rename   median %.2f ms   min %.2f   max %.2f\n", median(bare),
                *std::min_element(bare.begin(), bare.end()), *std::max_element(bare.begin(), bare.end()));
    std::printf("  ratio %.2fx\n", median(saves) / median(bare));
    return 0;
}
