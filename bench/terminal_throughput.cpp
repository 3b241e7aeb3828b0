// Terminal benchmarks. Without arguments: runs bench/terminal_throughput.py (beside this file),
// which measures the real window against the two baselines this program also provides:
//   --read FILE        a plain pseudo-terminal reader: `cat FILE` on a terminal, read until the
//                      end; prints {"bytes": N, "seconds": S} (the physical limit)
//   --bare XTERM_JS XTERM_CSS ECHO_JS KEYS
//                      a bare WebKit view with xterm.js fed by a minimal native loop (reader
//                      thread, one batch per main-loop turn, Base64, term.write); types KEYS
//                      keys and prints the echo latencies {"times": [ms, ...], "groups":
//                      [mean ms of each run of 10 keys, ...]}
// The bare view uses GTK and WebKit directly: it is the baseline, not the product.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pty/pty_start.h"
#include "util/encoding.h"

extern char** environ;

namespace {

using namespace brindlex;

// `environ` has no count; a null pointer marks its end.
std::vector<std::string> plain_environment() {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
    env.push_back("TERM=xterm-256color");
    return env;
}

// The script runs in the current folder, so a relative file name given to `--read` still works.
// The result owns the terminal's master side, so callers keep it for as long as they use the
// descriptor.
Result<StartedTerminal> start(const std::string& script, std::uint16_t cols, std::uint16_t rows) {
    TerminalLaunch launch;
    launch.program = "/bin/sh";
    launch.args = {"-c", script};
    launch.cwd = std::filesystem::current_path().string();
    launch.env = plain_environment();
    launch.cols = cols;
    launch.rows = rows;
    return start_on_terminal(launch);
}

// Wraps a word for the shell. A quote inside closes the string, adds an escaped quote and opens it
// again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// `exec` lets `cat` take the shell's place, so the terminal closes as soon as `cat` ends, and that
// ends the loop. The total counts the bytes that came out of the terminal, not the size of the
// file.
int read_plain(const std::string& file) {
    auto started = start("exec cat " + quoted(file), 120, 40);
    if (!started.ok()) {
        std::cerr << started.message() << "\n";
        return 1;
    }
    int fd = started->master.get();
    std::vector<char> buffer(16384);
    std::uint64_t total = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (;;) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            // With nothing to read yet, waits in `select` without a time limit instead of spinning
            // on the descriptor.
            total += static_cast<std::uint64_t>(got);
        } else if (got < 0 && errno == EAGAIN) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(fd, &set);
            ::select(fd + 1, &set, nullptr, nullptr, nullptr);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            // Covers both a read of 0 and the error that Linux reports on the master side once the
            // other side is closed.
            break;
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("{\"bytes\": %llu, \"seconds\": %.6f}\n", static_cast<unsigned long long>(total), seconds);
    return 0;
}

// Shared by the reader thread and the GTK main loop. `lock` guards `queued`, `scheduled` and
// `loaded`. `view` and `result` are used on the main thread alone, and `master` is set before the
// reader starts.
struct Bare {
    WebKitWebView* view = nullptr;
    int master = -1;
    std::mutex lock;
    std::string queued;
    // True while a `deliver` requested by the reader is still to run, so that the reader asks for
    // no second one.
    bool scheduled = false;
    bool loaded = false;  // output waits until the page can take it
    std::string result;
};

Bare bare;

// Runs on the main loop and sends everything queued so far as one batch. The lock is held only for
// the swap, so the reader can go on while the bytes are encoded and handed to WebKit.
gboolean deliver(gpointer) {
    std::string bytes;
    {
        std::lock_guard guard(bare.lock);
        // Cleared even when nothing is sent. Before the page has loaded the bytes stay in
        // `queued`, and the load handler asks for the delivery that picks them up.
        bare.scheduled = false;
        if (!bare.loaded || bare.queued.empty()) return G_SOURCE_REMOVE;
        bytes.swap(bare.queued);
    }
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    // The argument travels as a text string, which must be valid UTF-8 without zero bytes.
    // Terminal output promises neither, and a batch may end inside a character; `feed` decodes it
    // back to bytes.
    std::string data = base64_standard(bytes);
    g_variant_dict_insert(&args, "data", "s", data.c_str());
    // The key `data` in the dictionary becomes the variable of that name in the script; -1 says
    // that the script ends at its zero byte.
    webkit_web_view_call_async_javascript_function(bare.view, "feed(data)", -1, g_variant_dict_end(&args), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

void read_bare() {
    std::vector<char> buffer(16384);
    for (;;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(bare.master, &set);
        ::select(bare.master + 1, &set, nullptr, nullptr, nullptr);
        ssize_t got = ::read(bare.master, buffer.data(), buffer.size());
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // End of output or a real error ends the thread; bytes already queued are still delivered.
        if (got <= 0) return;
        std::lock_guard guard(bare.lock);
        bare.queued.append(buffer.data(), static_cast<std::size_t>(got));
        // Only the first chunk after a delivery asks for the next one, and later chunks join it.
        // Three full reads before the main loop gets its turn become one call with 49,152 bytes.
        if (!bare.scheduled) {
            bare.scheduled = true;
            // `g_idle_add` may be called from this thread and runs `deliver` on the main loop,
            // where the WebKit calls have to be made.
            g_idle_add(deliver, nullptr);
        }
    }
}

// A file that can't be opened gives an empty string, not an error.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The page: xterm.js fed by `feed`, keys typed through term.input as a key press would, the
// echo awaited on xterm's parse.
const char* kBarePage = R"JS(
const term = new Terminal({fontSize: 12.5, lineHeight: 1.2, scrollback: 10000, allowProposedApi: true});
term.open(document.getElementById('t'));
window.feed = (data) => {
  const binary = atob(data);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  term.write(bytes);
};
term.onData((data) => window.webkit.messageHandlers.pty.postMessage(data));
const post = (value) => window.webkit.messageHandlers.done.postMessage(JSON.stringify(value));
window.runEcho = async (keys) => post(await measureEcho(term, keys));
const ready = term.onWriteParsed(() => {
  for (let y = 0; y < term.rows; y++) {
    const line = term.buffer.active.getLine(term.buffer.active.baseY + y);
    if (line && line.translateToString(true).includes('READY')) { ready.dispose(); setTimeout(() => runEcho(KEYS), 300); return; }
  }
});
)JS";

int run_bare(int argc, char** argv, const std::string& xterm_js, const std::string& xterm_css,
             const std::string& echo_js, int keys) {
    gtk_init(&argc, &argv);
    // `-icanon` passes keys on without waiting for Enter. The shell's `cat` throws its input away,
    // so what comes back for a key is the terminal's own echo. READY is printed after `stty`, so
    // the page starts typing only once the mode is set.
    auto started = start("stty -icanon; echo READY; exec cat >/dev/null", 100, 30);
    if (!started.ok()) {
        std::cerr << started.message() << "\n";
        return 1;
    }
    // The number is only borrowed; `started` owns the descriptor and has to outlive the main loop.
    bare.master = started->master.get();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Both names must match the `messageHandlers` used in the page, and they are registered before
    // the page loads.
    webkit_user_content_manager_register_script_message_handler(content, "pty");
    webkit_user_content_manager_register_script_message_handler(content, "done");
    g_signal_connect(content, "script-message-received::pty",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer) {
                         // The string is a copy that belongs to the caller, hence the `g_free`
                         // after the write.
                         char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
                         (void)!::write(bare.master, text, std::strlen(text));
                         g_free(text);
                     }),
                     nullptr);
    g_signal_connect(content, "script-message-received::done",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer) {
                         char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
                         // The page posts its result once, as JSON text; storing it and leaving
                         // the main loop is what ends the measurement.
                         bare.result = text;
                         g_free(text);
                         gtk_main_quit();
                     }),
                     nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 600);
    bare.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(bare.view));
    std::string page = std::string(kBarePage);
    // Puts the count into the page's single `KEYS`: 200 gives `runEcho(200)`.
    page.replace(page.find("KEYS"), 4, std::to_string(keys));
    // The order of the scripts counts: xterm.js and the echo script have to run before the page
    // script, which uses `Terminal` and `measureEcho`.
    std::string html =
        "<!doctype html><html><head><style>" + file_text(xterm_css) +
        "</style></head><body style='margin:0'><div id='t' style='width:900px;height:500px'></div><script>" +
        file_text(xterm_js) + "</script><script>" + file_text(echo_js) + "</script><script>" + page +
        "</script></body></html>";
    g_signal_connect(bare.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event != WEBKIT_LOAD_FINISHED) return;
                         {
                             std::lock_guard guard(bare.lock);
                             bare.loaded = true;
                         }
                         // READY may have arrived before the page was loaded, and its delivery
                         // then sent nothing. With no further output to wake the reader, this call
                         // is what gets it to the page.
                         g_idle_add(deliver, nullptr);
                     }),
                     nullptr);
    webkit_web_view_load_html(bare.view, html.c_str(), "about:blank");
    gtk_widget_show_all(window);
    std::thread(read_bare).detach();
    // Stops waiting after 120 seconds; `result` is then still empty and the run ends with an
    // error.
    g_timeout_add_seconds(
        120,
        [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    gtk_main();
    if (bare.result.empty()) {
        std::cerr << "the bare view reported nothing\n";
        return 1;
    }
    std::printf("%s\n", bare.result.c_str());
    // `_exit` does not flush the standard streams, so the result would be lost in a pipe without
    // this.
    std::fflush(stdout);
    ::_exit(0);  // the reader thread and the shell go with the process
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--read") return read_plain(argv[2]);
    if (argc >= 6 && std::string(argv[1]) == "--bare")
        return run_bare(argc, argv, argv[2], argv[3], argv[4], std::atoi(argv[5]));
    std::filesystem::path here = std::filesystem::path(__FILE__).parent_path();
    std::string script = (here / "terminal_throughput.py").string();
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Goes up from this program's folder to the one above: /b/bench/tool leads to /b/brindlex.
    std::string binary = (std::filesystem::path(self).parent_path().parent_path() / "brindlex").string();
    std::string xterm = (here.parent_path() / "ui/node_modules/@xterm/xterm").string();
    // The pointers refer to the strings above, which live until `execvp` takes over; the null
    // pointer ends the list.
    std::vector<const char*> args = {"python3", "-B",         script.c_str(), "--binary",    binary.c_str(),
                                     "--tool",  self.c_str(), "--xterm",      xterm.c_str(), nullptr};
    ::execvp("python3", const_cast<char* const*>(args.data()));
    // Reached only when `execvp` failed, since on success Python has replaced this process.
    std::perror("python3");
    return 1;
}
