// What the desktop is told to show as the tooltip while the pointer moves, presses and keys come,
// menus open and titles change: the text of the titled control under the pointer, held back
// after a press or key until the pointer reaches another control, and quiet outside an open
// menu or popover.

import { fireEvent } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeNative, settle, type FakeNative } from "../testing/fakeNative";
import { closeMenu, showMenu } from "./menuStore";
import { installTooltips } from "./tooltips";

let bridge: FakeNative;
let release: () => void;
/** Every text told so far, in order. */
const told = () => bridge.callsOf("shell_tooltip").map((call) => (call.args as { text: string }).text);
const last = () => told().at(-1);
const $ = (selector: string) => document.querySelector(selector)!;

beforeEach(() => {
  bridge = installFakeNative();
  bridge.handlers.shell_tooltip = () => null;
  document.body.innerHTML = `
    <div class="term-tabs"><div class="term-tab"><button id="close" title="Close zsh"><svg><path /></svg></button></div></div>
    <button id="add" title="Add project">+</button>
    <button id="expand" title="Expand panel">[]</button>
    <p class="reply">streaming</p>`;
  release = installTooltips();
});

afterEach(() => {
  release();
  closeMenu();
  bridge.restore();
  document.body.innerHTML = "";
});

describe("the tooltip under the pointer", () => {
  it("is the title of the control, also over its inner parts, and none over untitled parts", async () => {
    fireEvent.mouseOver($("path"));
    fireEvent.mouseOver($("#close svg"));
    fireEvent.mouseOver($("#add"));
    fireEvent.mouseOver($(".reply"));
    await settle();
    expect(told()).toEqual(["Close zsh", "Add project", ""]);
  });

  it("follows a title that changes under a resting pointer", async () => {
    fireEvent.mouseOver($("#expand"));
    $("#expand").setAttribute("title", "Show chat");
    await settle();
    expect(told()).toEqual(["Expand panel", "Show chat"]);
  });

  it("ends when the control goes away or loses its title, and stays put while other parts change", async () => {
    fireEvent.mouseOver($("path"));
    $(".reply").append(document.createElement("span"));
    $("#add").remove();
    await settle();
    expect(told()).toEqual(["Close zsh"]);
    $(".term-tab").remove();
    await settle();
    expect(told()).toEqual(["Close zsh", ""]);

    fireEvent.mouseOver($("#expand"));
    $("#expand").removeAttribute("title");
    await settle();
    expect(told()).toEqual(["Close zsh", "", "Expand panel", ""]);
  });

  describe("a control drawn anew in its place", () => {
    const redraw = () => {
      const fresh = document.createElement("button");
      fresh.id = "expand";
      fresh.title = "Show chat";
      $("#expand").replaceWith(fresh);
      return fresh;
    };
    let fresh: Element | undefined;
    beforeEach(() => {
      $("#expand").getBoundingClientRect = () => new DOMRect(100, 10, 30, 30);
      document.elementFromPoint = () => fresh ?? null;
    });
    afterEach(() => {
      fresh = undefined;
      delete (document as { elementFromPoint?: unknown }).elementFromPoint;
    });

    it("shows its new title in place", async () => {
      fireEvent.mouseOver($("#expand"), { clientX: 110, clientY: 20 });
      fresh = redraw();
      await settle();
      expect(told()).toEqual(["Expand panel", "Show chat"]);
    });

    it("stays quiet when a press drew it anew, until the pointer has left its place", async () => {
      fireEvent.mouseOver($("#expand"), { clientX: 110, clientY: 20 });
      fireEvent.mouseDown($("#expand"), { clientX: 110, clientY: 20 });
      fresh = redraw();
      fireEvent.mouseOver(fresh, { clientX: 112, clientY: 21 });
      await settle();
      expect(told()).toEqual(["Expand panel", ""]);
      fireEvent.mouseOver($(".reply"), { clientX: 300, clientY: 200 });
      fireEvent.mouseOver(fresh, { clientX: 112, clientY: 21 });
      await settle();
      expect(told()).toEqual(["Expand panel", "", "Show chat"]);
    });
  });

  it("ends when the pointer leaves the window", async () => {
    fireEvent.mouseOver($("#add"));
    fireEvent.mouseOut($("#add"), { relatedTarget: null });
    await settle();
    expect(told()).toEqual(["Add project", ""]);
  });
});

describe("after a press or key", () => {
  it.each([
    ["a press", () => fireEvent.mouseDown($("#expand"))],
    ["a key", () => fireEvent.keyDown(window, { key: "Shift" })],
  ])("%s ends it, and it stays away over the same control, whatever its title becomes", async (_name, act) => {
    fireEvent.mouseOver($("#expand"));
    act();
    $("#expand").setAttribute("title", "Show chat");
    fireEvent.mouseOver($("#expand svg") ?? $("#expand"));
    fireEvent.mouseOver($("#expand"));
    await settle();
    expect(told()).toEqual(["Expand panel", ""]);
    // Another control, and back: both show again.
    fireEvent.mouseOver($("#add"));
    fireEvent.mouseOver($("#expand"));
    await settle();
    expect(told()).toEqual(["Expand panel", "", "Add project", "Show chat"]);
  });

  it("a press that comes before the tooltip was shown keeps it from showing over that control", async () => {
    fireEvent.mouseOver($(".reply"));
    fireEvent.mouseDown($(".reply"));
    fireEvent.mouseOver($("#add"));
    fireEvent.mouseDown($("#add"));
    fireEvent.mouseOver($("#add"));
    await settle();
    expect(told()).toEqual(["Add project", ""]);
  });
});

describe("while a menu or popover is open", () => {
  it.each([
    ["the context menu", () => showMenu({ x: 10, y: 10, items: [{ label: "Rename" }] }), () => closeMenu()],
    [
      "a popover",
      () => $(".reply").insertAdjacentHTML("afterend", `<div class="popover"><button id="inside" title="Pin this model">*</button></div>`),
      () => $(".popover").remove(),
    ],
  ])("with %s, controls outside it stay quiet, also the one that opened it", async (_name, open, close) => {
    fireEvent.mouseOver($("#add"));
    fireEvent.mouseDown($("#add"));
    open();
    fireEvent.mouseOver($(".reply"));
    fireEvent.mouseOver($("#add"));
    fireEvent.mouseOver($("#close"));
    await settle();
    expect(told()).toEqual(["Add project", ""]);
    close();
    fireEvent.mouseOver($("#expand"));
    await settle();
    expect(last()).toBe("Expand panel");
  });

  it("what lies inside the popover has its tooltip", async () => {
    $(".reply").insertAdjacentHTML("afterend", `<div class="popover"><button id="inside" title="Pin this model">*</button></div>`);
    fireEvent.mouseOver($("#inside"));
    await settle();
    expect(told()).toEqual(["Pin this model"]);
  });
});
