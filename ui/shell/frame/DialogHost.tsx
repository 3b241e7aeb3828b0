// Shows the dialog the store names, with the component registered for its kind. A kind that no
// area shows is cleared straight away, so no invisible dialog blocks the keyboard.

import { Suspense, useEffect } from "react";
import { useSlots } from "../slots";
import { setWorkspace, useWorkspace } from "../workspace/store";
import { Spinner } from "./elements";

export function closeDialog(): void {
  setWorkspace({ dialog: null });
}

export function DialogHost() {
  const dialog = useWorkspace((state) => state.dialog);
  const Component = useSlots((state) => (dialog ? state.dialogs[dialog.kind] : undefined));
  const missing = dialog !== null && Component === undefined;
  useEffect(() => {
    if (missing) closeDialog();
  }, [missing]);
  if (!dialog || !Component) return null;
  return (
    <Suspense fallback={<div className="modal-backdrop"><Spinner size={16} label="Loading" /></div>}>
      <Component dialog={dialog} />
    </Suspense>
  );
}
