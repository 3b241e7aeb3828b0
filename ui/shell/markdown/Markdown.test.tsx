import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetWorkspace, setWorkspace } from "../workspace/store";
import { renderActions } from "./actions";
import { Markdown } from "./Markdown";

const ROOT = "/work/app";

beforeEach(() => {
  resetWorkspace();
  setWorkspace({ home: "/home/me" });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const HOSTILE = [
  "Hello <img src=x onerror=alert(1)> there",
  "",
  "<script>alert(2)</script>",
  "",
  "[run me](javascript:alert(3)) and [site](https://example.com/page)",
  "",
  "![remote](https://evil.example/track.png) ![avatar](https://avatars.githubusercontent.com/u/1)",
  "",
  "[climb](../../x) and [code](src/app.ts:12)",
].join("\n");

describe("rendering a hostile reply", () => {
  it("creates no live markup, loads nothing foreign and navigates nowhere", () => {
    const openFile = vi.spyOn(renderActions, "openFile").mockResolvedValue();
    const openWeb = vi.spyOn(renderActions, "openWeb").mockResolvedValue();
    const { container } = render(<Markdown text={HOSTILE} root={ROOT} />);

    expect(container.querySelector("script")).toBeNull();
    expect(container.textContent).toContain("<script>alert(2)</script>");
    expect(container.textContent).toContain("<img src=x onerror=alert(1)>");
    const images = [...container.querySelectorAll("img")];
    expect(images.map((img) => img.getAttribute("src"))).toEqual(["https://avatars.githubusercontent.com/u/1"]);
    expect(container.querySelector("[onerror]")).toBeNull();
    expect(container.textContent).toContain("remote");
    // No element carries an address the web view would follow.
    expect(container.querySelector("a[href], [src^='javascript'], [href^='javascript']")).toBeNull();

    fireEvent.click(screen.getByText("run me"));
    expect(openFile).not.toHaveBeenCalled();
    expect(openWeb).not.toHaveBeenCalled();

    fireEvent.click(screen.getByText("site"));
    expect(openWeb).toHaveBeenCalledWith("https://example.com/page", false);

    fireEvent.click(screen.getByText("climb"));
    expect(openFile).not.toHaveBeenCalled();

    fireEvent.click(screen.getByText("code"));
    expect(openFile).toHaveBeenCalledWith(ROOT, { path: "/work/app/src/app.ts", line: 12 });
  });

  it("an unresolvable link says so", async () => {
    render(<Markdown text="[climb](../../x)" root={ROOT} />);
    const { getWorkspace } = await import("../workspace/store");
    fireEvent.click(screen.getByText("climb"));
    expect(getWorkspace().toasts.map((t) => t.text)).toEqual(["This link doesn't point to a file in this project"]);
  });

  it("a modified click opens a web link outside the window", () => {
    const openWeb = vi.spyOn(renderActions, "openWeb").mockResolvedValue();
    render(<Markdown text="[site](https://example.com)" root={ROOT} />);
    fireEvent.click(screen.getByText("site"), { shiftKey: true });
    expect(openWeb).toHaveBeenCalledWith("https://example.com", true);
  });

  it("opens from the keyboard with Return, as a click would", () => {
    const openFile = vi.spyOn(renderActions, "openFile").mockResolvedValue();
    const openWeb = vi.spyOn(renderActions, "openWeb").mockResolvedValue();
    render(<Markdown text="[code](src/app.ts:12) and [site](https://example.com)" root={ROOT} />);
    fireEvent.keyDown(screen.getByText("code"), { key: "a" });
    expect(openFile).not.toHaveBeenCalled();
    fireEvent.keyDown(screen.getByText("code"), { key: "Enter" });
    expect(openFile).toHaveBeenCalledWith(ROOT, expect.objectContaining({ path: `${ROOT}/src/app.ts`, line: 12 }));
    fireEvent.keyDown(screen.getByText("site"), { key: "Enter" });
    expect(openWeb).toHaveBeenCalledWith("https://example.com", false);
  });
});

describe("code", () => {
  it("highlights a named language as elements and leaves unnamed blocks plain", () => {
    const { container } = render(<Markdown text={"```ts\nconst a = 1;\n```\n\n```\nconst b = 2;\n```"} root={ROOT} />);
    const blocks = container.querySelectorAll(".code-block");
    expect(blocks).toHaveLength(2);
    expect(blocks[0].querySelector(".code-language")?.textContent).toBe("ts");
    expect(blocks[0].querySelector(".hljs-keyword")?.textContent).toBe("const");
    expect(blocks[1].querySelector(".code-language")?.textContent).toBe("text");
    expect(blocks[1].querySelector("[class^='hljs-']")).toBeNull();
  });

  it("an unknown language renders plain without error", () => {
    const { container } = render(<Markdown text={"```nosuchlang\n<b>x</b>\n```"} root={ROOT} />);
    expect(container.querySelector(".code-language")?.textContent).toBe("nosuchlang");
    expect(container.querySelector("b")).toBeNull();
  });

  it("copies without one trailing line break", async () => {
    const copy = vi.spyOn(renderActions, "copy").mockResolvedValue(true);
    render(<Markdown text={"```sh\nnpm test\n```"} root={ROOT} />);
    fireEvent.click(screen.getByText("Copy code"));
    expect(copy).toHaveBeenCalledWith("npm test");
    expect(await screen.findByText("Copied")).toBeTruthy();
  });

  it("inline file names open files; versions and slash-words do not", () => {
    const openFile = vi.spyOn(renderActions, "openFile").mockResolvedValue();
    render(<Markdown text={"See `src/app.ts:3`, `1.2.3`, `/compact` and `/work/app/lib/x.ts`."} root={ROOT} />);
    fireEvent.click(screen.getByTitle("Open src/app.ts:3"));
    expect(openFile).toHaveBeenCalledWith(ROOT, { path: "/work/app/src/app.ts", line: 3 });
    expect(screen.queryByTitle("Open 1.2.3")).toBeNull();
    expect(screen.queryByLabelText("Show /compact in File Manager")).toBeNull();
    expect(screen.getByLabelText("Show /work/app/lib/x.ts in File Manager")).toBeTruthy();
  });
});

describe("project images", () => {
  it("load through the native side, never from the written address", async () => {
    const { native } = await import("../native/native");
    const fsImage = vi.spyOn(native, "fsImage").mockRejectedValue(new Error("Command fs_image not found"));
    render(<Markdown text="![Logo](assets/logo.svg)" root={ROOT} />);
    expect(fsImage).toHaveBeenCalledWith(ROOT, "/work/app/assets/logo.svg");
    expect(await screen.findByText("Logo · Preview unavailable")).toBeTruthy();
  });
});
