// The task words and the JSON forms of jobs and reports.
#include "ee/job.h"

#include "lib/json_record.h"

namespace brindlex::ee {
namespace {

// Reads a job from JSON and writes its report back as JSON, with one table for the task words in
// both directions. The readers take members in a fixed order and return at the first failure, so a
// job with several bad members yields one reason. The nested config is read last, through
// paths_from_json, which also works alone.
struct TaskRow {
    Task task;
    std::string_view word;
};

constexpr TaskRow kTasks[] = {
    {Task::Drc, "drc"},
    {Task::Erc, "erc"},
    {Task::Bom, "bom"},
    {Task::Netlist, "netlist"},
    {Task::Glb, "glb"},
    {Task::Step, "step"},
    {Task::Fabrication, "fabrication"},
    {Task::Router, "router"},
    {Task::Freerouting, "freerouting"},
    {Task::Build, "build"},
    {Task::Beacon, "beacon"},
};

// The expected words come straight from kTasks in row order, so a new row appears in the text by
// itself.
Error unknown_task(std::string_view word) {
    std::string text = "unknown variant `" + std::string(word) + "`, expected one of ";
    for (std::size_t i = 0; i < std::size(kTasks); ++i) {
        if (i) text += ", ";
        text += "`" + std::string(kTasks[i].word) + "`";
    }
    return fail(text);
}

// A member that may be absent (then empty) but is a text when present.
Result<std::string> text_or_empty(const nlohmann::json& object, std::string_view key) {
    // Absence is not an error here, but a member that is found has to pass record::text, and its
    // failure goes to the caller.
    const auto* value = record::member(object, key);
    if (!value) return std::string();
    return record::text(*value);
}

}  // namespace

// Indexes by enum value, so kTasks needs a row for each Task in enum order: Task::Bom is 2 and
// gives "bom".
std::string_view task_word(Task task) { return kTasks[static_cast<int>(task)].word; }

std::optional<Task> task_from_word(std::string_view word) {
    for (const auto& row : kTasks)
        if (row.word == word) return row.task;
    return std::nullopt;
}

Result<Paths> paths_from_json(const nlohmann::json& value) {
    const nlohmann::json& object = *TRY(record::object(value, "Paths"));
    Paths paths;
    paths.kicad = TRY(text_or_empty(object, "kicad"));
    paths.router = TRY(text_or_empty(object, "router"));
    paths.freerouting = TRY(text_or_empty(object, "freerouting"));
    return paths;
}

Result<Job> job_from_json(const nlohmann::json& value) {
    const nlohmann::json& object = *TRY(record::object(value, "Job"));
    Job job;
    job.id = TRY(record::required_text(object, "id"));
    job.root = TRY(record::required_text(object, "root"));
    job.source = TRY(record::required_text(object, "source"));
    const nlohmann::json& task = *TRY(record::required(object, "task"));
    // Checked before the value is read, because get<std::string>() throws on JSON that is not a
    // string.
    if (!task.is_string()) return record::invalid_type(task, "a string");
    auto found = task_from_word(task.get<std::string>());
    if (!found) return unknown_task(task.get<std::string>());
    job.task = *found;
    job.config = TRY(paths_from_json(*TRY(record::required(object, "config"))));
    return job;
}

nlohmann::ordered_json report_json(const JobReport& report) {
    // ordered_json keeps insertion order where plain json sorts its keys, so the order of these
    // assignments is the order of the output.
    nlohmann::ordered_json out;
    out["directory"] = report.directory;
    out["log"] = report.log;
    out["ok"] = report.ok;
    out["files"] = report.files;
    return out;
}

}  // namespace brindlex::ee
