// The migrations panel against a fake native side: one inspection per folder with a setup,
// failures per folder, the chooser, the first three and "Show all", a comparison and its
// failures (local files kept), and answers that come after the panel was rebuilt.

import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import { installFakeNative, NativeFailure, type FakeNative } from "../../shell/testing/fakeNative";
import { makeProject } from "../../shell/testing/workspace";
import { MigrationsPanel } from "./MigrationsPanel";

let bridge: FakeNative;
type Answer = { files: string[]; remote: string[] | null } | null | NativeFailure;
let local: Record<string, Answer>;
let remote: Record<string, Answer | (() => Promise<Answer>)>;

beforeEach(() => {
  bridge = installFakeNative();
  local = {};
  remote = {};
  bridge.handlers.project_migrations = async ({ folder, compare }) => {
    const key = typeof folder === "string" ? folder : "";
    const table = compare ? remote : local;
    let answer = table[key] ?? null;
    if (typeof answer === "function") answer = await answer();
    if (answer instanceof NativeFailure) throw answer;
    return answer;
  };
});
afterEach(() => {
  cleanup();
  bridge.restore();
  resetWorkspace();
});

const project = (folders: string[] = []) => makeProject("p", { name: "shop", path: "/work/shop", folders: folders.map((path) => ({ path })) });
const rows = () => [...document.querySelectorAll(".migration-entry")].map((row) => [...row.children].map((cell) => cell.textContent).join(" | "));
const summary = () => document.querySelector(".overview-summary")?.textContent;

describe("MigrationsPanel", () => {
  it("shows the root's files, three at first, and opens a file in the files tab", async () => {
    local[""] = { files: ["20240101000000_init.sql", "20240102000000_add_users.sql", "20240103000000_a.sql", "20240104000000_b.sql", "bad.sql"], remote: null };
    setWorkspace({ projects: [project()], activeProjectId: "p" });
    render(<MigrationsPanel project={project()} />);
    expect(screen.getByText("Checking local files…")).toBeTruthy();
    await waitFor(() => expect(summary()).toBe("5 local · Remote unchecked"));
    expect(screen.getByText("Supabase migrations")).toBeTruthy();
    expect(rows()).toEqual(["bad.sql |  | Invalid name", "b | 20240104000000 | Local", "a | 20240103000000 | Local"]);
    fireEvent.click(screen.getByText("Show all 5"));
    expect(rows()).toHaveLength(5);
    fireEvent.click(screen.getByText("Show less"));
    expect(rows()).toHaveLength(3);
    fireEvent.click(screen.getByText("b"));
    expect(getWorkspace().diff).toEqual({ kind: "preview", cwd: "/work/shop", path: "/work/shop/supabase/migrations/20240104000000_b.sql" });
    expect(bridge.callsOf("project_migrations").map((call) => call.args)).toEqual([{ root: "/work/shop", compare: false }]);
  });

  it("compares, tags the states and says when the versions match", async () => {
    local[""] = { files: ["20240101000000_init.sql", "20240102000000_add_users.sql"], remote: null };
    remote[""] = { files: ["20240101000000_init.sql", "20240102000000_add_users.sql"], remote: ["20231231000000", "20240101000000"] };
    render(<MigrationsPanel project={project()} />);
    const button = await screen.findByText("Compare remote");
    expect(button.getAttribute("title")).toBe("Read migration history from the linked Supabase project");
    let release!: () => void;
    const waited = new Promise<void>((resolve) => (release = resolve));
    const answer = remote[""];
    remote[""] = async () => (await waited, answer as Answer);
    fireEvent.click(button);
    expect(await screen.findByText("Checking…")).toBeTruthy();
    release();
    await waitFor(() => expect(summary()).toBe("2 local · 1 applied · 2 to review"));
    expect(rows()).toEqual([
      "add users | 20240102000000 | Pending",
      "Missing local file | 20231231000000 | Remote only",
      "init | 20240101000000 | Applied",
    ]);
    expect((document.querySelectorAll(".migration-entry")[1] as HTMLButtonElement).disabled).toBe(true);
    remote[""] = { files: ["20240101000000_init.sql"], remote: ["20240101000000"] };
    fireEvent.click(screen.getByText("Recheck"));
    await waitFor(() => expect(summary()).toBe("1 local · Versions match"));
    expect(bridge.callsOf("project_migrations").at(-1)?.args).toEqual({ root: "/work/shop", compare: true });
  });

  it("keeps the local files when a comparison fails, and says so for each kind of failure", async () => {
    local[""] = { files: ["20240101000000_init.sql"], remote: null };
    render(<MigrationsPanel project={project()} />);
    await screen.findByText("Compare remote");
    for (const [answer, text] of [
      [new NativeFailure("Comparison failed. Check the Supabase project link, sign-in and connection."), "Comparison failed. Check the Supabase project link, sign-in and connection."],
      [null, "Supabase folder unavailable. Refresh this project."],
    ] as const) {
      remote[""] = answer;
      fireEvent.click(screen.getByText("Compare remote"));
      await waitFor(() => expect(screen.getByRole("status").textContent).toBe(text));
      expect(summary()).toBe("1 local · Remote unchecked");
      expect(rows()).toEqual(["init | 20240101000000 | Local"]);
    }
  });

  it("inspects every workspace folder, drops those without a setup and switches between the rest", async () => {
    local[""] = null;
    local["db"] = { files: ["1_a.sql", "2_b.sql", "3_c.sql", "4_d.sql"], remote: null };
    local["api"] = new NativeFailure("Choose a folder, not a symbolic link");
    local["web"] = null;
    render(<MigrationsPanel project={project(["db", "api", "web"])} />);
    await waitFor(() => expect(summary()).toBe("db · 4 local · Remote unchecked"));
    const chooser = screen.getByLabelText("Migration folder") as HTMLSelectElement;
    expect([...chooser.options].map((option) => option.textContent)).toEqual(["db", "api"]);
    fireEvent.click(screen.getByText("Show all 4"));
    fireEvent.change(chooser, { target: { value: "api" } });
    expect(summary()).toBe("api · 0 local · Remote unchecked");
    expect(screen.getByRole("status").textContent).toBe("Couldn’t read local migration files.");
    expect(screen.queryByText("No migration files yet.")).toBeNull();
    fireEvent.change(chooser, { target: { value: "db" } });
    expect(rows()).toHaveLength(3);
  });

  it("without any setup says so under a database heading", async () => {
    render(<MigrationsPanel project={project(["web"])} />);
    expect(await screen.findByText("No Supabase migrations or config found in this project or its registered folders.")).toBeTruthy();
    expect(screen.getByText("Database")).toBeTruthy();
    expect(screen.queryByText("Compare remote")).toBeNull();
  });

  it("an empty setup has no files yet; the root is named by the project in the chooser", async () => {
    local[""] = { files: [], remote: null };
    local["db"] = { files: [], remote: null };
    render(<MigrationsPanel project={project(["db"])} />);
    expect(await screen.findByText("No migration files yet.")).toBeTruthy();
    expect([...(screen.getByLabelText("Migration folder") as HTMLSelectElement).options].map((option) => option.textContent)).toEqual(["shop", "db"]);
  });

  it("drops a comparison that answers after the panel was rebuilt", async () => {
    local[""] = { files: ["1_a.sql"], remote: null };
    let release!: () => void;
    const waited = new Promise<void>((resolve) => (release = resolve));
    remote[""] = async () => (await waited, { files: ["1_a.sql"], remote: ["1"] });
    const view = render(<MigrationsPanel project={project()} refresh={0} />);
    fireEvent.click(await screen.findByText("Compare remote"));
    local[""] = { files: ["1_a.sql", "2_b.sql"], remote: null };
    view.rerender(<MigrationsPanel project={project()} refresh={1} />);
    await waitFor(() => expect(summary()).toBe("2 local · Remote unchecked"));
    await act(async () => release());
    expect(summary()).toBe("2 local · Remote unchecked");
  });
});
