// Supabase migrations on real folders and with stand-in `supabase` scripts: which setups answer
// null, files or a failure (links, non-regular entries, names that are not UTF-8, byte order),
// the listing reader on the tables the tool prints, and the comparison's failures (missing tool,
// help naming neither flag, non-zero exit, unreadable output, a hang past either limit, whose
// process group is gone afterwards). The real CLI is tested against a loopback project in
// tests/supabase.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "migrations/migrations.h"
#include "support/fs_fixture.h"
#include "support/test_support.h"

namespace brindlex {
namespace {

using json = nlohmann::json;
using test::file_command;
using test::make_dir;
using test::make_link;
using test::write_file;

// Members are initialised in declaration order, so dir must stay above path, which is computed
// from it. Keeping dir as a member ties the temporary folder's life to the Project's.
struct Project {
    test::TempDir dir;
    std::string path = test::real(dir.path());
    std::string at(const std::string& relative) const { return path + "/" + relative; }
    // Creates the folders in the order given. The lists in these tests name a parent before its
    // child, such as "supabase" before "supabase/migrations"; keep that order when adding one.
    void folders(const std::vector<std::string>& relatives) const {
        for (const auto& relative : relatives) make_dir(at(relative));
    }
    // The same SQL line goes into whatever is named, config.toml included, so expected replies can
    // depend on names and file kinds but not on contents.
    void files(const std::vector<std::string>& relatives) const {
        for (const auto& relative : relatives) write_file(at(relative), "select 1;\n");
    }
};

// A null folder leaves the key out of the request, while an empty string is not null and is sent
// as it stands. The root and folder test relies on that difference. The reply comes back as text,
// with failures spelled "ERR:" plus the message.
std::string migrations(const std::string& root, const json& folder = nullptr, bool compare = false) {
    json args{{"root", root}, {"compare", compare}};
    if (!folder.is_null()) args["folder"] = folder;
    return file_command("project_migrations", args);
}

TEST(MigrationFiles, SetupsAnswerNullFilesOrTheirFailure) {
    // Rows are filled by position: name, folders, files, links, reply. A link target is resolved
    // from the folder holding the link, so "../real.toml" at supabase/config.toml reaches
    // real.toml in the project root.
    struct Case {
        const char* name;
        std::vector<std::string> folders, files;
        std::vector<std::pair<std::string, std::string>> links;  // target, link (relative)
        std::string reply;
    };
    // "null" means no setup was found, while an empty files list means there is a setup without
    // migrations. A config.toml file or a migrations folder is enough on its own. Links are
    // treated unevenly: config.toml may be one, but a linked supabase or migrations folder is an
    // error, even with a regular config.toml beside it. The dangling case shows that the link
    // itself is noticed, since its target does not exist.
    const std::vector<Case> cases = {
        {"nothing at all", {}, {}, {}, "null"},
        {"a supabase folder without either part", {"supabase"}, {"supabase/seed.sql"}, {}, "null"},
        {"only config.toml", {"supabase"}, {"supabase/config.toml"}, {}, R"({"files":[],"remote":null})"},
        {"config.toml reached through a link counts",
         {"supabase"},
         {"real.toml"},
         {{"../real.toml", "supabase/config.toml"}},
         R"({"files":[],"remote":null})"},
        {"a folder named config.toml does not", {"supabase", "supabase/config.toml"}, {}, {}, "null"},
        {"an empty migrations folder", {"supabase", "supabase/migrations"}, {}, {}, R"({"files":[],"remote":null})"},
        {"migrations as a file beside config.toml",
         {"supabase"},
         {"supabase/config.toml", "supabase/migrations"},
         {},
         R"({"files":[],"remote":null})"},
        {"a linked supabase folder",
         {"elsewhere", "elsewhere/migrations"},
         {},
         {{"elsewhere", "supabase"}},
         "ERR:Cannot inspect a linked migrations directory."},
        {"a linked migrations folder",
         {"supabase", "elsewhere"},
         {"supabase/config.toml"},
         {{"../elsewhere", "supabase/migrations"}},
         "ERR:Cannot inspect a linked migrations directory."},
        {"a dangling link as the supabase folder",
         {},
         {},
         {{"gone", "supabase"}},
         "ERR:Cannot inspect a linked migrations directory."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new project for each row keeps one row's folders and links from changing the next
        // row's answer.
        Project project;
        project.folders(c.folders);
        project.files(c.files);
        // Links come last, after the folders they are placed in have been made.
        for (const auto& [target, link] : c.links) make_link(target, project.at(link));
        EXPECT_EQ(migrations(project.path), c.reply);
    }
}

TEST(MigrationFiles, KeepsRegularSqlFilesInByteOrder) {
    Project project;
    // The folder's name ends in .sql like a migration's, so it can be left out of the reply only
    // because of its kind.
    project.folders({"supabase", "supabase/migrations", "supabase/migrations/20240105000000_folder.sql"});
    // Six of these names are expected back. notes.txt and the upper-case .SQL name fail on their
    // ending, and target.sql lies outside the migrations folder. Names without digits or an
    // underscore, such as noscore.sql, still count. The two invalid bytes \xff\xfe come back as
    // two U+FFFD characters, one for each byte.
    project.files({"supabase/migrations/20240102000000_add_users.sql", "supabase/migrations/20240101000000_init.sql",
                   "supabase/migrations/notes.txt", "supabase/migrations/20240103000000_upper.SQL",
                   "supabase/migrations/2024-01-01_x.sql", "supabase/migrations/noscore.sql",
                   "supabase/migrations/Zeta.sql", "supabase/migrations/\xff\xfe_bad.sql", "target.sql"});
    // The target exists and is a regular file, so this entry is dropped for being a link and not
    // for being broken.
    make_link("../../target.sql", project.at("supabase/migrations/20240106000000_link.sql"));
    // An assertion is used because the expected list has no FIFO in it: if creating one failed,
    // the comparison below would still pass without having tested the case.
    ASSERT_EQ(::mkfifo(project.at("supabase/migrations/20240107000000_fifo.sql").c_str(), 0644), 0);
    // Byte order: "-" before digits, capitals before small letters, U+FFFD (from the bad name) last.
    EXPECT_EQ(json::parse(migrations(project.path)),
              json::parse(R"({"files":["2024-01-01_x.sql","20240101000000_init.sql","20240102000000_add_users.sql",)"
                          R"("Zeta.sql","noscore.sql","\ufffd\ufffd_bad.sql"],"remote":null})"));
}

TEST(MigrationFiles, RootsAndWorkspaceFolders) {
    Project project;
    project.folders({"db", "db/supabase", "db/supabase/migrations", "plain", "real"});
    project.files({"db/supabase/migrations/20240101000000_init.sql"});
    make_link("real", project.at("linked"));
    // One reply shared by the relative folder, the folder as root, the absolute folder and the
    // linked root, which must all lead to the same migrations.
    const std::string db = R"({"files":["20240101000000_init.sql"],"remote":null})";
    EXPECT_EQ(migrations(project.path, "db"), db);
    EXPECT_EQ(migrations(project.at("db")), db) << "the folder itself as a root";
    EXPECT_EQ(migrations(project.path, project.at("db")), db) << "an absolute folder under the root";
    test::TempDir outside;
    // The link sits in a second temporary folder, so the path given as root differs from the
    // project's real path.
    make_link(project.path, outside / "project");
    EXPECT_EQ(migrations(outside / "project", "db"), db) << "a root reached through a link";
    EXPECT_EQ(migrations(project.path, "plain"), "null");
    EXPECT_EQ(migrations(project.path), "null") << "the root has no setup of its own";

    EXPECT_EQ(migrations(project.path + "/missing"), "ERR:Project folder unavailable");
    EXPECT_EQ(migrations(project.path, "../db"), "ERR:Choose a folder inside this workspace");
    // An empty folder is refused, unlike a missing one, which means the root itself.
    EXPECT_EQ(migrations(project.path, ""), "ERR:Choose a folder inside this workspace");
    // "linked" points to a real folder inside the same workspace and is still refused, although a
    // root reached through a link is accepted above.
    EXPECT_EQ(migrations(project.path, "linked"), "ERR:Choose a folder, not a symbolic link");
    EXPECT_EQ(migrations(project.path, "gone"), "ERR:No such file or directory (os error 2)");
    // Calls the command directly because the helper always sends compare. The key is required and
    // has no default.
    EXPECT_EQ(file_command("project_migrations", {{"root", project.path}}),
              "ERR:invalid args `compare` for command `project_migrations`: command project_migrations missing "
              "required key compare");
}

// The 3.5.0 table as the tool printed it against a plain-text database: a notice first.
const std::string kCurrentListing =
    "\xe2\x94\x82\n"
    "\xe2\x96\xb2  Connected to db.abcdefghijklmnopqrst.mock.test without TLS: the TLS connection failed or was "
    "rejected.\n"
    "\n  \n"
    "   Local            | Remote           | Time (UTC)            \n"
    "  ------------------|------------------|-----------------------\n"
    "   ` `              | `20231231000000` | `2023-12-31 00:00:00` \n"
    "   `20240101000000` | `20240101000000` | `2024-01-01 00:00:00` \n"
    "   `20240102000000` | ` `              | `2024-01-02 00:00:00` \n\n";

// The box table of older tools.
const std::string kBoxListing =
    "\n"
    "  \xe2\x94\x82 LOCAL          \xe2\x94\x82 REMOTE         \xe2\x94\x82 TIME (UTC)          \xe2\x94\x82\n"
    "  "
    "\xe2\x94\x82\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\xbc\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94\xbc\xe2"
    "\x94\x80\xe2\x94\x80\xe2\x94\x82\n"
    "  \xe2\x94\x82 20240101000000 \xe2\x94\x82 20240101000000 \xe2\x94\x82 2024-01-01 00:00:00 \xe2\x94\x82\n"
    "  \xe2\x94\x82 20240102000000 \xe2\x94\x82                \xe2\x94\x82 2024-01-02 00:00:00 \xe2\x94\x82\n";

TEST(MigrationListing, ReadsTheRemoteColumnOfEachTable) {
    using Versions = std::optional<std::vector<std::string>>;
    // An empty optional means the output could not be read as a listing. An optional holding an
    // empty vector means it was read and no remote version was found. The two must not be merged,
    // as the header-only row shows.
    struct Case {
        const char* name;
        std::string output;
        Versions remote;
    };
    // In the 3.5.0 table the first two rows give 20231231000000 and 20240101000000, and the third
    // adds nothing because its remote cell is blank. In "|3" the leading bar closes an empty local
    // cell, so 3 is the remote one. Text before the header is skipped, but a text line after it
    // rejects the whole output, as does a bad local cell beside a valid remote one. A version may
    // have 32 digits but not 33.
    const std::vector<Case> cases = {
        {"3.5.0 after its notice", kCurrentListing, std::vector<std::string>{"20231231000000", "20240101000000"}},
        {"the box table", kBoxListing, std::vector<std::string>{"20240101000000"}},
        {"a Markdown table with outer bars", "| Local | Remote | Time |\n|---|---|---|\n| 1 | 1 | t |\n|  | 2 | t |\n",
         std::vector<std::string>{"1", "2"}},
        {"header and separator only", "  Local | Remote | Time (UTC)\n  ------|--------|-----\n",
         std::vector<std::string>{}},
        {"remote versions kept in listing order, repeats too", "Local|Remote\n|3\n|1\n|3\n",
         std::vector<std::string>{"3", "1", "3"}},
        {"32 digits", "Local|Remote\n|" + std::string(32, '7') + "\n", std::vector<std::string>{std::string(32, '7')}},
        {"carriage returns", "Local | Remote\r\n1 | 1\r\n", std::vector<std::string>{"1"}},
        {"no header", "   ` ` | `20231231000000` | `2023-12-31 00:00:00`\n", std::nullopt},
        {"nothing at all", "", std::nullopt},
        {"only a notice", "Cannot find project ref. Have you run supabase link?\n", std::nullopt},
        {"the JSON answer of agent mode", R"({"migrations":[{"local":"","remote":"1"}],"message":"Migrations listed"})",
         std::nullopt},
        {"a dated local cell", "Local | Remote\n2024-01-01 | 20240101000000\n", std::nullopt},
        {"a word in the remote cell", "Local | Remote\n1 | pending\n", std::nullopt},
        {"33 digits", "Local|Remote\n|" + std::string(33, '7') + "\n", std::nullopt},
        {"a row without a separator", "Local | Remote\n20240101000000\n", std::nullopt},
        {"a notice after the table", "Local | Remote\n1 | 1\nA new version is available\n", std::nullopt},
        {"two backticks in a cell", "Local | Remote\n`1`2` | 1\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_migration_listing(c.output), c.remote);
    }
}

TEST(MigrationListing, ArgumentsFollowTheHelp) {
    using Args = std::optional<std::vector<std::string>>;
    // --remote wins when both flags are named, and it counts even when "[=" follows directly.
    // "--agent no" is added when a blank follows --agent in the help, so "--agent=choice" leaves
    // it out. With neither --remote nor --linked there is no command to run, hence the empty
    // optional.
    const std::vector<std::pair<std::string, Args>> cases = {
        {"  --remote[=<ref|branch|url>]  Target a remote database\n  --agent choice   Override agent detection",
         std::vector<std::string>{"migration", "list", "--remote", "--agent", "no"}},
        {"  --linked   Lists migrations applied to linked project.\n  --agent choice",
         std::vector<std::string>{"migration", "list", "--linked", "--agent", "no"}},
        {"  --linked   Lists migrations applied to linked project.\n  --local",
         std::vector<std::string>{"migration", "list", "--linked"}},
        {"  --remote and --linked", std::vector<std::string>{"migration", "list", "--remote"}},
        {"  --agent=choice but no blank after it, --linked", std::vector<std::string>{"migration", "list", "--linked"}},
        {"  --db-url string\n  --local", std::nullopt},
    };
    // The help text doubles as the trace label, so a failing row shows the text that was read.
    for (const auto& [help, args] : cases) {
        SCOPED_TRACE(help);
        EXPECT_EQ(migration_list_arguments(help), args);
    }
}

// A stand-in `supabase` in a folder of its own, first on PATH: it logs each call (working
// folder, NO_COLOR, arguments) and prints `help` or `listing` with the given exit statuses.
struct StandInCli {
    test::TempDir dir;
    // The script appends to this file, so calls pile up over several runs until a test removes it.
    std::string log = dir / "calls.log";
    // Written by the hanging script alone: its own process id, then that of its background child.
    std::string pids = dir / "pids";
    // Declared after dir because its value is built from it. Members are destroyed in reverse
    // order, so this one goes before the folder it points into.
    test::ScopedEnv path{"PATH", test::path_before_system(dir / "bin")};

    // Both texts are stored in files and printed with cat, so the backticks and brackets in them
    // never pass through the shell as code. The call is logged before the branch on the third
    // argument, which is --help in "migration list --help", so help calls are recorded too.
    void write(const std::string& help, const std::string& listing, int listing_status = 0, int help_status = 0) {
        write_file(dir / "help.txt", help);
        write_file(dir / "listing.txt", listing);
        write_body("printf '%s|%s|%s\\n' \"$PWD\" \"$NO_COLOR\" \"$*\" >> '" + log +
                   "'\n"
                   "if [ \"$3\" = --help ]; then cat '" +
                   dir / "help.txt" + "'; exit " + std::to_string(help_status) +
                   "; fi\n"
                   "cat '" +
                   dir / "listing.txt" + "'\nexit " + std::to_string(listing_status));
    }
    // Hangs on the help (`on_help`) or the listing with a background child in its group.
    void hang(bool on_help, const std::string& help = "--remote --agent choice") {
        write_file(dir / "help.txt", help);
        // $$ is the script's shell and $! the background sleep. wait keeps the shell alive beside
        // its child, so ending the shell alone would leave the sleep running. 300 seconds is far
        // beyond both limits under test.
        std::string hang = "sleep 300 & echo \"$$ $!\" > '" + pids + "'; wait\n";
        // When the listing is to hang, the help must still answer at once and name a usable flag,
        // or the run would end before reaching the listing.
        write_body(std::string("if [ \"$3\" = --help ]; then ") +
                   (on_help ? hang : "cat '" + dir / "help.txt" + "'; exit 0\n") + "fi\n" +
                   (on_help ? "exit 0" : hang));
    }
    void write_body(const std::string& body) { test::write_script(dir / "bin/supabase", body); }
    // If the tool never ran there is no log, the stream fails to open and the result is an empty
    // list.
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

// Leads to "migration list --remote --agent no": --remote is named and --agent is followed by a
// blank. The words "linked project" do not count as the --linked flag.
const std::string kCurrentHelp =
    "  --remote[=<ref|branch|url>]    Target a remote database: the linked project.\n"
    "  --agent choice   Override agent detection: yes, no, or auto (choices: auto, yes, no) (default: auto)\n";

// Two setups in one workspace: the root has two migrations, and db has a config.toml but no
// migrations folder. The differing file lists show which one was inspected. The base class is
// complete before this constructor body runs, so its helpers can be used here.
struct ComparedProject : Project {
    ComparedProject() {
        folders({"supabase", "supabase/migrations", "db", "db/supabase"});
        files({"supabase/migrations/20240101000000_init.sql", "supabase/migrations/20240102000000_add_users.sql",
               "db/supabase/config.toml"});
    }
};

TEST(MigrationComparison, RunsTheHelpThenTheListingInTheInspectedFolder) {
    StandInCli cli;
    ComparedProject project;
    cli.write(kCurrentHelp, kCurrentListing);
    // Parsed before comparing, so key order and spacing do not matter. The version 20240102000000
    // is a local file but is missing from remote, because its remote cell in the listing is blank.
    EXPECT_EQ(json::parse(migrations(project.path, nullptr, true)),
              json::parse(R"({"files":["20240101000000_init.sql","20240102000000_add_users.sql"],)"
                          R"("remote":["20231231000000","20240101000000"]})"));
    // The 1 between the bars is NO_COLOR as the tool saw it. The order matters: the help is read
    // first because it decides the listing's arguments.
    EXPECT_EQ(cli.calls(), (std::vector<std::string>{project.path + "|1|migration list --help",
                                                     project.path + "|1|migration list --remote --agent no"}));

    // An older tool: box table, --linked, no agent flag; run in the workspace folder inspected.
    std::remove(cli.log.c_str());
    // The help exits with 1 here and its text is still used, so a failing status from the help
    // alone does not stop the comparison. The listing's status stays 0.
    cli.write("  --linked   Lists migrations applied to linked project.\n", kBoxListing, 0, /*help_status=*/1);
    EXPECT_EQ(migrations(project.path, "db", true), R"({"files":[],"remote":["20240101000000"]})");
    EXPECT_EQ(cli.calls(), (std::vector<std::string>{project.at("db") + "|1|migration list --help",
                                                     project.at("db") + "|1|migration list --linked"}));
    EXPECT_EQ(migrations(project.path, "db", false), R"({"files":[],"remote":null})") << "no comparison, no run";
    // Still the two calls of the comparison before, which shows that the plain request did not
    // start the tool.
    EXPECT_EQ(cli.calls().size(), 2u);
}

TEST(MigrationComparison, FailuresOfTheTool) {
    struct Case {
        const char* name;
        std::string help, listing;
        int listing_status;
        std::string reply;
    };
    const std::string unverified = std::string("ERR:") + kListingUnverified;
    // The first two rows pair a readable table with another fault, so the reply must come from the
    // help text or from exit status 2 and not from the table. The remaining rows exit with 0 and
    // fail on the output itself.
    const std::vector<Case> cases = {
        {"help naming neither flag", "  --db-url string\n  --local\n", kCurrentListing, 0,
         "ERR:This Supabase CLI cannot list linked migrations."},
        {"a table but a failing exit", kCurrentHelp, kCurrentListing, 2,
         "ERR:Comparison failed. Check the Supabase project link, sign-in and connection."},
        {"output without a header", kCurrentHelp, "   `20240101000000` | `20240101000000`\n", 0, unverified},
        {"a dated local cell", kCurrentHelp, "Local | Remote\n`2024-01-01` | `20240101000000`\n", 0, unverified},
        {"a 33-digit version", kCurrentHelp, "Local | Remote\n` ` | `" + std::string(33, '1') + "`\n", 0, unverified},
        {"empty output", kCurrentHelp, "", 0, unverified},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInCli cli;
        ComparedProject project;
        cli.write(c.help, c.listing, c.listing_status);
        EXPECT_EQ(migrations(project.path, nullptr, true), c.reply);
        // Same project and same failing tool, but without the comparison: the local list must not
        // depend on the tool.
        EXPECT_EQ(migrations(project.path),
                  R"({"files":["20240101000000_init.sql","20240102000000_add_users.sql"],"remote":null})")
            << "the local files stay readable";
    }
}

TEST(MigrationComparison, AMissingOrUnstartableTool) {
    ComparedProject project;
    {
        test::TempDir empty;
        test::ScopedEnv path("PATH", test::path_before_system(empty.path()));
        EXPECT_EQ(migrations(project.path, nullptr, true), "ERR:Install the Supabase CLI to compare migrations.");
        // The name is now found on PATH but cannot be executed, and the reply is the same as for a
        // tool that is not installed.
        write_file(empty / "supabase", "not executable");
        EXPECT_EQ(migrations(project.path, nullptr, true), "ERR:Install the Supabase CLI to compare migrations.");
    }
    StandInCli cli;
    // This file may be executed, but its interpreter does not exist, so starting it fails. That
    // gives the "unavailable" message instead of the advice to install.
    write_file(cli.dir / "bin/supabase", "#!/nonexistent/interpreter\n", 0755);
    EXPECT_EQ(migrations(project.path, nullptr, true), "ERR:Supabase CLI unavailable or timed out.");
    // The broken tool is still first on PATH, so running it before checking the folder would give
    // the "unavailable" message here instead.
    EXPECT_EQ(migrations(project.path, "gone", true), "ERR:No such file or directory (os error 2)")
        << "the folder is checked before the tool runs";
}

// The steady clock does not jump when the system time is changed, which the limits measured below
// depend on.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(MigrationComparison, AHangingHelpEndsAfterSixSecondsWithItsGroup) {
    StandInCli cli;
    ComparedProject project;
    cli.hang(/*on_help=*/true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(migrations(project.path, nullptr, true), "ERR:Supabase CLI unavailable or timed out.");
    double took = seconds_since(start);
    // The lower bound shows the help was given its full six seconds, with a tenth of slack. The
    // upper one leaves room for starting and ending processes yet stays far below the 300-second
    // sleep.
    EXPECT_GE(took, 5.9);
    EXPECT_LT(took, 9.0);
    // The reply and the time would look the same if the background sleep had survived, so the
    // recorded processes are checked separately.
    test::expect_tool_processes_gone(cli.pids, "the hanging help");
}

TEST(MigrationComparison, AHangingListingEndsAfterTwentyFiveSecondsWithItsGroup) {
    StandInCli cli;
    ComparedProject project;
    // The help answers at once in this mode, so nearly all the measured time belongs to the
    // listing.
    cli.hang(/*on_help=*/false);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(migrations(project.path, nullptr, true), "ERR:Supabase CLI unavailable or timed out.");
    double took = seconds_since(start);
    // The message is the same for both limits, so the time is what tells them apart: a listing
    // held to the help's six seconds would fail here.
    EXPECT_GE(took, 24.9);
    EXPECT_LT(took, 29.0);
    test::expect_tool_processes_gone(cli.pids, "the hanging listing");
}

}  // namespace
}  // namespace brindlex
