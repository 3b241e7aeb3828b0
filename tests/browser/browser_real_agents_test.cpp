// The browser tools with the real `claude` and `codex` CLIs against the loopback mock model
// server, through agent_send: each agent starts this executable as its brindlex_browser tool
// server, lists its tools and calls them; a stand-in interface answers every browser://request
// with browser_reply, and the mock's next request must carry the answer to the model.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <list>
#include <set>
#include <string>
#include <thread>

#include "agent/run/agent_send.h"
#include "data/drivers/peer_support.h"
#include "support/browser_stand_in.h"

namespace {

using namespace std::chrono_literals;
using brindlex::test::BrowserStandIn;
using brindlex::test::EventLog;
using brindlex::test::MockModels;
using brindlex::test::ScopedEnv;
using brindlex::test::TempDir;
using nlohmann::json;

[[maybe_unused]] const bool kServesBrowserMode = brindlex::test::serve_browser_mode_when_asked();

const std::vector<std::string> kAllTools = {"read_page", "screenshot", "diagnostics",  "scroll",
                                            "click",     "fill",       "start_preview"};
const std::vector<std::string> kReadOnlyTools = {"read_page", "screenshot", "diagnostics", "scroll"};

json tool_arguments(const std::string& tool, const json& preview = json::object()) {
    if (tool == "start_preview") return preview;
    if (tool == "scroll") return {{"delta", 100}};
    if (tool == "click") return {{"ref", "3"}};
    if (tool == "fill") return {{"ref", "2"}, {"value", "hello"}};
    return json::object();
}

std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The interface's answer per tool: a text naming it, or the viewport as a JPEG image item.
std::optional<json> answer_for(const json& request) {
    std::string name = request["name"];
    if (name == "screenshot") {
        std::string jpeg = brindlex::test::read_file(std::string(BRINDLEX_TEST_DATA) + "/browser/viewport.jpg");
        return json{
            {"content", json::array({{{"type", "image"}, {"mimeType", "image/jpeg"}, {"data", base64(jpeg)}}})}};
    }
    if (name == "start_preview")
        return brindlex::test::text_result("http://127.0.0.1:" + std::to_string(request["args"]["port"].get<int>()));
    return brindlex::test::text_result("Answer of the shared tab to " + name + " " + request["args"].dump());
}

// Feeds the browser://request events of the application's channel to the stand-in.
class EventFeed {
  public:
    EventFeed(EventLog& events, BrowserStandIn& stand_in)
        : thread_([this, &events, &stand_in] {
              std::size_t seen = 0;
              while (!done_) {
                  auto all = events.events();
                  for (; seen < all.size(); ++seen)
                      if (all[seen].name == "browser://request")
                          stand_in.receive(json::parse(all[seen].payload.dump()));
                  std::this_thread::sleep_for(10ms);
              }
          }) {}
    ~EventFeed() {
        done_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class RealAgentBrowser : public ::testing::Test {
  protected:
    void SetUp() override {
        brindlex::test::ignore_sigpipe();
        std::filesystem::create_directories(project());
        std::filesystem::create_directories(root_ / "home");
        brindlex::test::write_file(project() + "/package.json", R"({"scripts":{"dev":"vite"}})");
        std::filesystem::create_directories(project() + "/web");
        brindlex::test::write_file(project() + "/web/package.json", R"({"scripts":{"dev":"next dev"}})");
    }
    std::string project() const { return root_ / "project"; }

    void start_mock(const json& script) {
        mock_.emplace(script);
        ASSERT_GT(mock_->port(), 0);
    }
    void use_claude() {
        env_.emplace_back("HOME", root_ / "home");
        env_.emplace_back("ANTHROPIC_BASE_URL", mock_->base_url());
        env_.emplace_back("ANTHROPIC_API_KEY", "sk-ant-test-not-a-key");
        env_.emplace_back("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
        env_.emplace_back("ENABLE_TOOL_SEARCH", "false");  // the tools appear in the model request
    }
    void use_codex() {
        std::string codex_home = root_ / "codex-home";
        std::filesystem::create_directories(codex_home);
        std::filesystem::create_directories(root_ / "tmp");
        brindlex::test::write_codex_mock_config(codex_home, mock_->base_url());
        env_.emplace_back("HOME", root_ / "home");
        env_.emplace_back("CODEX_HOME", codex_home);
        env_.emplace_back("TMPDIR", root_ / "tmp");
        env_.emplace_back("BRINDLEX_MOCK_KEY", "sk-test-not-a-key");
    }

    // Runs one turn to its end with the stand-in answering the bridge.
    json run(const std::string& provider, const std::string& access, bool browser) {
        auto req = brindlex::test::turn_request(provider, project(), "Use the browser tools", access);
        req.binary = provider == "claude" ? brindlex::test::claude_cli() : brindlex::test::codex_cli();
        req.browser = browser;
        EventFeed feed(events_, stand_in_);
        auto started = brindlex::start_agent_run(req, agents_);
        EXPECT_TRUE(started.ok()) << started.message();
        auto exit = events_.wait_exit(req.run_id, 150s);
        EXPECT_TRUE(exit) << "no agent://exit";
        run_id_ = req.run_id;
        return exit ? json::parse(exit->dump()) : json();
    }

    std::vector<std::string> forwarded_names() {
        std::vector<std::string> names;
        for (const auto& r : stand_in_.requests()) names.push_back(r["name"]);
        return names;
    }
    // Requests of the run's agent that were relayed to the interface for a decision.
    std::vector<json> relayed_permissions() {
        std::vector<json> out;
        for (const auto& line : events_.lines(run_id_)) {
            bool claude_ask = line.value("type", "") == "control_request";
            bool codex_ask = line.contains("method") && line.contains("id") &&
                             (line["method"] == "mcpServer/elicitation/request" ||
                              line["method"].get<std::string>().find("requestApproval") != std::string::npos);
            if (claude_ask || codex_ask) out.push_back(line);
        }
        return out;
    }
    std::vector<json> model_bodies(const std::string& service) {
        std::vector<json> out;
        for (const auto& r : mock_->requests())
            if (r.value("service", "") == service && r["body"].is_object() && r["body"].contains("tools"))
                out.push_back(r["body"]);
        return out;
    }

    void expect_turn(const std::string& provider, const std::string& access, bool browser,
                     const std::vector<std::string>& offered, const std::vector<std::string>& tools,
                     const json& preview);

    TempDir root_{true};
    std::optional<MockModels> mock_;
    std::list<ScopedEnv> env_;
    EventLog events_;
    BrowserStandIn stand_in_{answer_for};
    brindlex::Agents agents_ = brindlex::test::new_agents();
    std::string run_id_;
};

json claude_script(const std::vector<std::string>& tools, const json& preview) {
    json replies = json::array();
    for (const auto& tool : tools)
        replies.push_back(
            {{"tool", {{"name", "mcp__brindlex_browser__" + tool}, {"input", tool_arguments(tool, preview)}}}});
    replies.push_back({{"text", "Done with the browser."}});
    return {{"anthropic", replies}};
}

json codex_script(const std::vector<std::string>& tools, const json& preview) {
    json replies = json::array();
    for (const auto& tool : tools)
        replies.push_back(
            {{"call",
              {{"name", tool}, {"namespace", "mcp__brindlex_browser"}, {"arguments", tool_arguments(tool, preview)}}}});
    replies.push_back({{"text", "Done with the browser."}});
    return {{"openai", replies}};
}

// The browser tools Claude offered its model in the first turn request.
std::set<std::string> claude_offered(const std::vector<json>& bodies) {
    std::set<std::string> names;
    if (bodies.empty()) return names;
    for (const auto& tool : bodies[0]["tools"]) {
        std::string name = tool.value("name", "");
        if (name.rfind("mcp__brindlex_browser__", 0) == 0) names.insert(name.substr(23));
    }
    return names;
}

// The tool_result blocks of the conversation as Claude last sent it, in order.
std::vector<json> claude_tool_results(const std::vector<json>& bodies) {
    std::vector<json> results;
    if (bodies.empty()) return results;
    for (const auto& message : bodies.back()["messages"]) {
        if (!message["content"].is_array()) continue;
        for (const auto& block : message["content"])
            if (block.is_object() && block.value("type", "") == "tool_result") results.push_back(block);
    }
    return results;
}

std::set<std::string> codex_offered(const std::vector<json>& bodies) {
    std::set<std::string> names;
    if (bodies.empty()) return names;
    for (const auto& tool : bodies[0]["tools"])
        if (tool.value("type", "") == "namespace" && tool.value("name", "") == "mcp__brindlex_browser")
            for (const auto& inner : tool["tools"]) names.insert(inner.value("name", ""));
    return names;
}

// The function_call_output items of the last Codex request, in order.
std::vector<json> codex_outputs(const std::vector<json>& bodies) {
    std::vector<json> outputs;
    if (bodies.empty()) return outputs;
    for (const auto& item : bodies.back()["input"])
        if (item.is_object() && item.value("type", "") == "function_call_output") outputs.push_back(item);
    return outputs;
}

std::set<std::string> as_set(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }

// What each answer must look like where the model reads it.
void expect_answers_reach_the_model(const std::vector<std::string>& tools, const std::vector<std::string>& carried,
                                    const std::vector<json>& requests) {
    ASSERT_EQ(carried.size(), tools.size());
    for (std::size_t i = 0; i < tools.size(); ++i) {
        SCOPED_TRACE(tools[i]);
        if (tools[i] == "screenshot") {
            EXPECT_NE(carried[i].find("image"), std::string::npos) << carried[i].substr(0, 300);
        } else if (tools[i] == "start_preview") {
            EXPECT_NE(carried[i].find("http://127.0.0.1:" + std::to_string(requests[i]["args"]["port"].get<int>())),
                      std::string::npos)
                << carried[i];
        } else {
            EXPECT_NE(carried[i].find("Answer of the shared tab to " + tools[i]), std::string::npos) << carried[i];
        }
    }
}

// One turn of the agent that calls the tools in order; the tools it was offered, what reached
// the stand-in and what reached the model. The driver allowed every call without asking: each
// passed the call rule (Codex's click, fill and start_preview came as elicitations).
void RealAgentBrowser::expect_turn(const std::string& provider, const std::string& access, bool browser,
                                   const std::vector<std::string>& offered, const std::vector<std::string>& tools,
                                   const json& preview) {
    bool claude = provider == "claude";
    start_mock(claude ? claude_script(tools, preview) : codex_script(tools, preview));
    if (claude)
        use_claude();
    else
        use_codex();
    auto exit = run(provider, access, browser);
    EXPECT_EQ(exit["code"], 0) << exit.dump();
    auto bodies = model_bodies(claude ? "anthropic" : "openai");
    EXPECT_EQ(claude ? claude_offered(bodies) : codex_offered(bodies), as_set(offered));
    EXPECT_EQ(forwarded_names(), tools);
    auto requests = stand_in_.requests();
    ASSERT_EQ(requests.size(), tools.size());
    for (std::size_t i = 0; i < tools.size(); ++i) {
        if (tools[i] != "start_preview") {
            EXPECT_EQ(requests[i]["args"], tool_arguments(tools[i])) << tools[i];
            continue;
        }
        // Planned by the bridge in the package folder the call named.
        std::string folder = preview.value("folder", "");
        EXPECT_EQ(requests[i]["args"]["cwd"], folder.empty() ? project() : project() + "/" + folder);
        EXPECT_EQ(requests[i]["args"]["script"], folder == "web" ? "next dev" : "vite");
    }
    auto relayed = relayed_permissions();
    EXPECT_TRUE(relayed.empty()) << relayed.front().dump();
    std::vector<std::string> carried;
    if (claude)
        for (const auto& result : claude_tool_results(bodies)) carried.push_back(result["content"].dump());
    else
        for (const auto& output : codex_outputs(bodies)) carried.push_back(output["output"].dump());
    expect_answers_reach_the_model(tools, carried, requests);
}

TEST_F(RealAgentBrowser, ClaudeCallsAllSevenToolsOnAPageRun) {
    BRINDLEX_LOOPBACK_ONLY();
    expect_turn("claude", "edits", true, kAllTools, kAllTools, json::object());
}

TEST_F(RealAgentBrowser, ClaudePlanRunListsFourToolsAndRunsThemUnasked) {
    BRINDLEX_LOOPBACK_ONLY();
    expect_turn("claude", "plan", true, kReadOnlyTools, kReadOnlyTools, json::object());
}

TEST_F(RealAgentBrowser, ClaudePreviewRunStartsAPreview) {
    BRINDLEX_LOOPBACK_ONLY();
    expect_turn("claude", "edits", false, {"start_preview"}, {"start_preview"}, {{"folder", "web"}});
}

TEST_F(RealAgentBrowser, CodexCallsAllSevenToolsOnAPageRun) {
    BRINDLEX_LOOPBACK_ONLY();
    expect_turn("codex", "edits", true, kAllTools, kAllTools, {{"folder", "web"}});
}

TEST_F(RealAgentBrowser, CodexPlanRunListsFourToolsAndRunsThemUnasked) {
    BRINDLEX_LOOPBACK_ONLY();
    expect_turn("codex", "plan", true, kReadOnlyTools, kReadOnlyTools, json::object());
}

TEST_F(RealAgentBrowser, CodexPreviewRunStartsAPreview) {
    BRINDLEX_LOOPBACK_ONLY();
    expect_turn("codex", "edits", false, {"start_preview"}, {"start_preview"}, json::object());
}

}  // namespace
