import { describe, expect, it } from "vitest";
import { fullProject, fullThread } from "../testing/fixtures";
import { isWorkspaceFile } from "./workspaceCheck";

const file = (project: object = fullProject(), thread: object = fullThread()) => ({
  v: 5,
  projects: [project],
  threads: [thread],
});
const pin = { ref: "U1", pad: "1", signal: "", net: "", type: "", name: "", gpio: "", note: "" };
const withProject = (change: object) => file({ ...fullProject(), ...change });
const withThread = (change: object) => file(fullProject(), { ...fullThread(), ...change });

describe("the state.json check", () => {
  it("accepts a file with every field in use", () => {
    expect(isWorkspaceFile(file())).toBe(true);
  });

  it.each<[string, unknown]>([
    ["an array", []],
    ["projects that are no list", { projects: {}, threads: [] }],
    ["no threads", { projects: [] }],
    ["a project without a name", withProject({ name: undefined })],
    ["a project id that is a number", withProject({ id: 1 })],
    ["a preferred model of an unknown provider", withProject({ preferredModel: { provider: "gpt", model: "x" } })],
    ["model efforts as a list", withProject({ modelEfforts: ["high"] })],
    ["a model effort that is a number", withProject({ modelEfforts: { "claude:opus": 3 } })],
    ["a folder path with ..", withProject({ folders: [{ path: "../up" }] })],
    ["a folder path with .GIT", withProject({ folders: [{ path: "app/.GIT" }] })],
    ["a folder path with a control character", withProject({ folders: [{ path: "a\u0007b" }] })],
    ["an absolute folder path", withProject({ folders: [{ path: "/abs" }] })],
    ["a reference with an empty segment", withProject({ references: ["a//b"] })],
    ["a superbuild without a script", withProject({ superbuilds: [{ id: "b", name: "n" }] })],
    ["a superbuild target outside", withProject({ superbuilds: [{ id: "b", name: "n", script: "s", targets: [".."] }] })],
    ["a mark icon with a dash", withProject({ mark: { icon: "arrow-up" } })],
    ["a mark colour of three digits", withProject({ mark: { icon: "Box", color: "#abc" } })],
    ["a folder mark colour without #", withProject({ folders: [{ path: "a", mark: { icon: "Box", color: "aabbcc" } }] })],
    ["an electrical profile without enabled", withProject({ electrical: { source: "a.kicad_pcb" } })],
    ["an electrical design that climbs out", withProject({ electrical: { enabled: true, source: "../a.kicad_pcb" } })],
    ["an electrical design in .Git", withProject({ electrical: { enabled: true, source: "hw/.Git/a.kicad_pcb" } })],
    ["a firmware folder with a control character", withProject({ electrical: { enabled: true, firmware: "fw\u0001" } })],
    ["a pin source that is absolute", withProject({ electrical: { enabled: true, pinSource: "/a.net" } })],
    ["a pin map of a path with ..", withProject({ electrical: { enabled: true, maps: [{ source: "a/../b.net", modified: 1, pins: [] }] } })],
    ["a pin map with an infinite time", withProject({ electrical: { enabled: true, maps: [{ source: "a", modified: null, pins: [] }] } })],
    ["a pin with a numeric pad", withProject({ electrical: { enabled: true, maps: [{ source: "a", modified: 1, pins: [{ ...pin, pad: 1 }] }] } })],
    ["more than 2,048 pins", withProject({ electrical: { enabled: true, maps: [{ source: "a", modified: 1, pins: Array(2049).fill(pin) }] } })],
    ["a bookmark with a password", withProject({ bookmarks: [{ title: "x", url: "https://u:p@example.com/" }] })],
    ["a bookmark with a user name", withProject({ bookmarks: [{ title: "x", url: "https://u@example.com/" }] })],
    ["a file bookmark", withProject({ bookmarks: [{ title: "x", url: "file:///etc/passwd" }] })],
    ["a bookmark that does not parse", withProject({ bookmarks: [{ title: "x", url: "not a url" }] })],
    ["notes that are no text", withProject({ notes: 5 })],
    ["a thread of an unknown provider", withThread({ provider: "gpt" })],
    ["a thread without an id", withThread({ id: undefined })],
    ["a queued message without text", withThread({ queue: [{ provider: "claude" }] })],
    ["a thread folder the project does not have", withThread({ folder: "elsewhere" })],
    ["a thread folder of a missing project", withThread({ projectId: "gone", folder: "web" })],
  ])("refuses %s", (_case, value) => {
    expect(isWorkspaceFile(value)).toBe(false);
  });

  it.each<[string, unknown]>([
    ["a thread at the project root", withThread({ folder: "" })],
    ["a thread of a missing project at its root", withThread({ projectId: "gone", folder: undefined })],
    ["exactly 2,048 pins", withProject({ electrical: { enabled: false, maps: [{ source: "a", modified: 1, pins: Array(2048).fill(pin) }] } })],
    ["an icon of letters and digits", withProject({ mark: { icon: "Cpu2" } })],
  ])("accepts %s", (_case, value) => {
    expect(isWorkspaceFile(value)).toBe(true);
  });
});
