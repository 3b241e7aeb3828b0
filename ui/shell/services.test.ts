import { describe, expect, it } from "vitest";
import { chooseFolder, confirmDialog, openMenuAt, registerFrameServices } from "./overlays";
import * as services from "./services";

describe("shell services", () => {
  it("gives the other areas' names to the same functions", () => {
    expect(services.notify).toBe(services.toast);
    expect(services.notifyError).toBe(services.toastError);
    expect(services.askConfirm).toBe(services.confirmDialog);
    expect(services.makeId).toBe(services.newId);
    expect(services.listen).toBe(services.subscribe);
    expect(services.startThread).toBe(services.newThread);
    expect(services.togglePin).toBe(services.toggleReference);
    expect(services.saveWorkspace).toBe(services.regroupWorkspace);
    expect(services.updateSettings).toBe(services.setSettings);
  });

  it("fails clearly before the window frame registers its dialogs and menus", async () => {
    await expect(confirmDialog("Close?")).rejects.toThrow("confirmDialog is not available: the window frame is not mounted");
    await expect(chooseFolder({ directory: true })).rejects.toThrow("chooseFolder is not available");
    expect(() => openMenuAt(document.body, [])).toThrow("openMenuAt is not available");
  });

  it("uses the frame's dialogs once registered, and stops when it unmounts", async () => {
    const release = registerFrameServices({ confirmDialog: async (message, options) => message === "Close?" && options?.okLabel === "Yes" });
    await expect(services.askConfirm("Close?", { okLabel: "Yes" })).resolves.toBe(true);
    release();
    await expect(confirmDialog("Close?")).rejects.toThrow("not mounted");
  });
});
