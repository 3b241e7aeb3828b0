// The image viewer, the shell's "image" dialog: fitted to the window or at a chosen zoom between
// 5 % and 800 %. An attached screenshot is shown from its original, read again from disk; its
// thumbnail stands in when the original is gone.

import { useEffect, useState } from "react";
import { closeDialog } from "../../shell/frame/DialogHost";
import { ModalFrame } from "../../shell/frame/ModalFrame";
import { native } from "../../shell/native/native";
import type { Dialog } from "../../shell/workspace/records";
import { viewerName } from "../../shell/actions/imageViewer";

const MIN = 0.05;
const MAX = 8;
const clampZoom = (zoom: number) => Math.min(MAX, Math.max(MIN, zoom));

type ImageDialog = Extract<Dialog, { kind: "image" }>;

export default function ImageViewer({ dialog }: { dialog: Dialog }) {
  const image = dialog as ImageDialog;
  const name = viewerName(image.name, image.path);
  const [zoom, setZoom] = useState<number | null>(null);
  const [original, setOriginal] = useState<{ src?: string; failed: boolean }>({ failed: false });
  // Another image in the open dialog starts fitted, without the last one's original. The reset
  // happens in the render that shows it: reset from an effect, it could land after a zoom the
  // user had already chosen for the new image.
  const shownKey = `${image.path ?? ""}\n${image.digest ?? ""}\n${image.image ?? ""}`;
  const [resetFor, setResetFor] = useState(shownKey);
  if (resetFor !== shownKey) {
    setResetFor(shownKey);
    setZoom(null);
    setOriginal({ failed: false });
  }

  useEffect(() => {
    if (!image.path || !image.digest) return;
    let live = true;
    let url: string | undefined;
    native.screenshotRead({ path: image.path, digest: image.digest }).then(
      (bytes) => {
        if (!live) return;
        url = URL.createObjectURL(new Blob([bytes]));
        setOriginal({ src: url, failed: false });
      },
      () => live && setOriginal({ failed: true }),
    );
    return () => {
      live = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [image.path, image.digest, image.image]);

  const src = original.src ?? image.image ?? "";
  return (
    <ModalFrame title={name} label={name} className="image-viewer" onClose={closeDialog} bare>
      <div className="viewer-bar">
        <button type="button" className="button quiet" onClick={() => setZoom(clampZoom((zoom ?? 1) * 0.8))}>Zoom out</button>
        <button type="button" className="button quiet" title={zoom === null ? "Actual size" : "Fit to window"} onClick={() => setZoom(zoom === null ? 1 : null)}>
          {zoom === null ? "Fit" : `${Math.round(zoom * 100)}%`}
        </button>
        <button type="button" className="button quiet" onClick={() => setZoom(clampZoom((zoom ?? 1) * 1.25))}>Zoom in</button>
        <button type="button" className="button quiet" aria-label="Close" onClick={closeDialog}>×</button>
      </div>
      {original.failed && <p className="muted">Original unavailable · Saved thumbnail</p>}
      <img
        src={src}
        alt={name}
        className={zoom === null ? "fitted" : undefined}
        style={zoom === null ? undefined : { transform: `scale(${zoom})`, transformOrigin: "top left" }}
        onClick={() => setZoom(zoom === null ? 1 : null)}
      />
    </ModalFrame>
  );
}
