import { afterEach, describe, expect, it } from "vitest";
import { captureFirstFrame, endKeptFrame, servedWithKeptFrame } from "./keptFrame";

function page(markup: string, attributes: Record<string, string> = {}): Document {
  const doc = document.implementation.createHTMLDocument("Brindlex");
  for (const [name, value] of Object.entries(attributes)) doc.documentElement.setAttribute(name, value);
  doc.body.innerHTML = `<div id="root">${markup}</div>`;
  return doc;
}

const FRAME = '<div class="app"><aside class="sidebar" style="width: 264px;"><span>Brindlex</span></aside></div><div class="toasts"></div>';

describe("the kept first frame", () => {
  afterEach(() => {
    document.body.innerHTML = "";
  });

  it("takes the html element's own attributes in a fixed order and the root's markup", () => {
    const doc = page(FRAME, {
      "data-brindlex-first-paint": "1",
      style: "--fs: 14px;",
      class: "native-window platform-linux",
      lang: "en",
      "data-theme": "orbit",
      "data-scheme": "dark",
    });
    expect(captureFirstFrame(doc)).toEqual({
      attributes: [
        ["lang", "en"],
        ["class", "native-window platform-linux"],
        ["style", "--fs: 14px;"],
        ["data-theme", "orbit"],
        ["data-scheme", "dark"],
      ],
      root: FRAME,
    });
  });

  it.each([
    ["a toast", '<div class="toasts"><div class="toast">Saved</div></div>'],
    ["a dialog", '<div class="modal-backdrop"><div role="dialog">Settings</div></div>'],
    ["the palette", '<div class="palette-backdrop"></div>'],
    ["a menu", '<div class="context-menu"></div>'],
  ])("keeps nothing while %s is up, since the next start would not show it", (_, extra) => {
    expect(captureFirstFrame(page(FRAME + extra))).toBeNull();
  });

  it("keeps nothing without a root or with an empty one", () => {
    expect(captureFirstFrame(page(""))).toBeNull();
    const doc = document.implementation.createHTMLDocument("x");
    expect(captureFirstFrame(doc)).toBeNull();
  });

  it("tells a served frame by its inert root, and gives input back when taken over", () => {
    document.body.innerHTML = `<div id="root" inert>${FRAME}</div>`;
    expect(servedWithKeptFrame()).toBe(true);
    endKeptFrame();
    expect(servedWithKeptFrame()).toBe(false);
    expect(document.getElementById("root")!.hasAttribute("inert")).toBe(false);
  });
});
