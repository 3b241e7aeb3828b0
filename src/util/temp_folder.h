// A fresh private folder inside the system's temporary folder, named ".tmp" and six random
// characters, removed with everything in it when its owner goes.
#pragma once

#include <string>

#include "lib/result.h"

namespace brindlex {

class TempFolder {
  public:
    static Result<TempFolder> create();
    TempFolder(TempFolder&& other) noexcept;
    TempFolder& operator=(TempFolder&&) = delete;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    explicit TempFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

}  // namespace brindlex
