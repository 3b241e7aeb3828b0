// Line reading over stdio's getline, which takes lines of any length.
#include "transport/line_reader.h"

#include <unistd.h>

#include <cstdlib>

namespace brindlex {

LineReader::LineReader(UniqueFd fd) {
    int raw = fd.release();
    // fdopen takes the descriptor over on success, so fclose later closes it. On failure it stays
    // open and is closed by hand.
    file_.reset(raw >= 0 ? ::fdopen(raw, "r") : nullptr);
    if (!file_) {
        if (raw >= 0) ::close(raw);
        return;
    }
    std::setvbuf(file_.get(), nullptr, _IOFBF, 8192);
}

std::optional<std::string> LineReader::next_line() {
    if (!file_) return std::nullopt;
    // getline may move the buffer, so the owner lets go first and takes back whatever pointer
    // results, even at the end.
    char* buffer = line_.release();
    ssize_t length = ::getline(&buffer, &capacity_, file_.get());
    line_.reset(buffer);
    if (length < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace brindlex
