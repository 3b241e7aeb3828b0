// Benchmark: the native side of a 15 MB transcript on the command bridge, median ms. A save as a
// JSON body (parse) against the raw-text body (split and UTF-8 check), and a read answered as an
// escaped JSON string against the raw text.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/command_body.h"

namespace {

double median_ms(int iterations, const std::function<void()>& work) {
    std::vector<double> ms;
    for (int i = 0; i < iterations; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int iterations = argc > 1 ? std::atoi(argv[1]) : 9;
    // A transcript-like text: JSON with quotes, escapes, newlines in strings and some non-ASCII.
    std::string text = "[";
    while (text.size() < 15'500'000)
        text += R"({"kind":"text","text":"The \"retry\" path\nwaits 2\u00a0s \u2014 caf)"
                "\xC3\xA9"
                R"( \\ done","status":"done"},)";
    text.back() = ']';
    const std::string json_body = nlohmann::json{{"name", "threads/big.json"}, {"data", text}}.dump();
    std::string raw_body = R"({"name":"threads/big.json"})";
    raw_body += '\0';
    raw_body += text;

    double json_write = median_ms(iterations, [&] {
        auto p = brindlex::decode_command_body("store_write", {"application/json", {}}, json_body);
        if (!p.ok()) std::abort();
    });
    double raw_write = median_ms(iterations, [&] {
        auto p = brindlex::decode_command_body("store_write", {"application/x-brindlex-args+text", "data"}, raw_body);
        if (!p.ok()) std::abort();
    });
    double json_read = median_ms(iterations, [&] {
        std::string answer = nlohmann::json(text).dump();
        if (answer.empty()) std::abort();
    });
    double raw_read = median_ms(iterations, [&] {
        std::string answer = text;  // what the raw answer costs: one copy at most
        if (answer.empty()) std::abort();
    });
    std::printf("store_write body of %.1f MB: JSON body %.1f ms, raw-text body %.1f ms (median of %d)\n",
                static_cast<double>(text.size()) / 1e6, json_write, raw_write, iterations);
    std::printf("store_read answer of %.1f MB: escaped JSON string %.1f ms, raw text %.1f ms\n",
                static_cast<double>(text.size()) / 1e6, json_read, raw_read);
    return 0;
}
