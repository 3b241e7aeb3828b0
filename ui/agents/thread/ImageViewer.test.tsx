// The one image viewer as the shell's "image" dialog: the files tab's "Enlarge image" opens it
// with the project image, the thread's openers with their images; an attached screenshot shows
// its original, or its thumbnail with a note when the original is gone; zoom and closing.

import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DialogHost } from "../../shell/frame/DialogHost";
import { getWorkspace, resetWorkspace } from "../../shell/workspace/store";
import { installFakeNative, NativeFailure, type FakeNative } from "../../shell/testing/fakeNative";
import { resetSlots } from "../../shell/slots";
import { ImageView } from "../../files/ImageView";
import { openImageViewer } from "../../shell/actions/imageViewer";
import { registerImageViewer } from "../render/imageViewer";

let bridge: FakeNative;
let urls: number;

beforeEach(() => {
  resetWorkspace();
  bridge = installFakeNative();
  urls = 0;
  // jsdom keeps no blobs: each one gets an address of its own.
  URL.createObjectURL = vi.fn(() => `blob:test/${++urls}`);
  URL.revokeObjectURL = vi.fn();
  registerImageViewer();
});

afterEach(() => {
  cleanup();
  bridge.restore();
  resetSlots();
});

const viewer = () => screen.findByRole("dialog");
const shown = async () => (await viewer()).querySelector(".modal-body > img") as HTMLImageElement;

describe("the image dialog", () => {
  it("opens from the files tab's Enlarge image with the project image", async () => {
    bridge.handlers.fs_image = () => new Uint8Array([0x89, 0x50, 0x4e, 0x47]).buffer;
    render(
      <>
        <ImageView root="/p" path="/p/art/logo.png" file />
        <DialogHost />
      </>,
    );
    fireEvent.click(await screen.findByText("Enlarge image"));
    expect(getWorkspace().dialog).toMatchObject({ kind: "image", path: "/p/art/logo.png", name: "logo.png" });
    const image = await shown();
    expect(image.getAttribute("src")).toBe("blob:test/1");
    expect(image.alt).toBe("logo.png");
    expect((await viewer()).getAttribute("aria-label")).toBe("logo.png");
    // Enlarging the picture itself opens the same dialog.
    fireEvent.keyDown(await viewer(), { key: "Escape" });
    expect(getWorkspace().dialog).toBeNull();
    fireEvent.click(screen.getByLabelText("Enlarge logo.png"));
    expect(getWorkspace().dialog).toMatchObject({ kind: "image", name: "logo.png" });
  });

  it("zooms between 5 % and 800 %, toggles fit by clicking, and closes with its button", async () => {
    render(<DialogHost />);
    act(() => openImageViewer({ src: "data:image/jpeg;base64,AAAA", name: "Browser screenshot" }));
    const image = await shown();
    expect(image.className).toBe("fitted");
    fireEvent.click(screen.getByText("Zoom in"));
    expect(screen.getByTitle("Fit to window").textContent).toBe("125%");
    for (let i = 0; i < 20; i++) fireEvent.click(screen.getByText("Zoom in"));
    expect(screen.getByTitle("Fit to window").textContent).toBe("800%");
    for (let i = 0; i < 40; i++) fireEvent.click(screen.getByText("Zoom out"));
    expect(screen.getByTitle("Fit to window").textContent).toBe("5%");
    fireEvent.click(image);
    expect(screen.getByTitle("Actual size").textContent).toBe("Fit");
    fireEvent.click(image);
    expect(screen.getByTitle("Fit to window").textContent).toBe("100%");
    fireEvent.click(screen.getByLabelText("Close"));
    expect(getWorkspace().dialog).toBeNull();
  });

  it("shows an attached screenshot's original, else its thumbnail with a note", async () => {
    const read: unknown[] = [];
    bridge.handlers.screenshot_read = (args) => {
      read.push(args.image);
      if ((args.image as { path: string }).path.endsWith("gone.png")) throw new NativeFailure("No such file (os error 2)");
      return new Uint8Array([1, 2, 3]).buffer;
    };
    render(<DialogHost />);
    act(() => openImageViewer({ src: "data:image/jpeg;base64,THUMB", name: "shot.png", screenshot: { path: "/shots/shot.png", digest: "d1" } }));
    await waitFor(async () => expect((await shown()).getAttribute("src")).toBe("blob:test/1"));
    expect(read).toEqual([{ path: "/shots/shot.png", digest: "d1" }]);
    expect(screen.queryByText("Original unavailable · Saved thumbnail")).toBeNull();
    fireEvent.click(screen.getByText("Zoom in"));
    expect(screen.getByTitle("Fit to window").textContent).toBe("125%");

    // Another image in the open dialog starts fitted, without the last one's original.
    act(() => openImageViewer({ src: "data:image/jpeg;base64,THUMB", name: "gone.png", screenshot: { path: "/shots/gone.png", digest: "d2" } }));
    expect(screen.getByTitle("Actual size").textContent).toBe("Fit");
    expect((await shown()).className).toBe("fitted");
    expect(await screen.findByText("Original unavailable · Saved thumbnail")).toBeTruthy();
    expect((await shown()).getAttribute("src")).toBe("data:image/jpeg;base64,THUMB");
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:test/1");
  });
});
