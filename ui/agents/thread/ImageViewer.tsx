// The image viewer: fitted to the window or at a chosen zoom between 5 % and 800 %. An attached
// screenshot is shown from its original, read again from disk; its thumbnail stands in when the
// original is gone.

import { useEffect, useState } from "react";
import { native } from "../../shell/native";
import { closeImageViewer, useImageViewer } from "../render/imageViewer";

const MIN = 0.05;
const MAX = 8;
const clampZoom = (zoom: number) => Math.min(MAX, Math.max(MIN, zoom));

export function ImageViewer() {
  const image = useImageViewer((state) => state.image);
  const [zoom, setZoom] = useState<number | null>(null);
  const [original, setOriginal] = useState<{ src?: string; failed: boolean }>({ failed: false });

  useEffect(() => {
    setZoom(null);
    setOriginal({ failed: false });
    if (!image?.screenshot) return;
    let live = true;
    let url: string | undefined;
    native.screenshotRead(image.screenshot).then(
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
  }, [image]);

  if (!image) return null;
  const src = original.src ?? image.src;
  return (
    <div className="image-viewer" role="dialog" aria-label={image.name} onKeyDown={(event) => event.key === "Escape" && closeImageViewer()}>
      <div className="viewer-bar">
        <button type="button" onClick={() => setZoom(clampZoom((zoom ?? 1) * 0.8))}>Zoom out</button>
        <button type="button" title={zoom === null ? "Actual size" : "Fit to window"} onClick={() => setZoom(zoom === null ? 1 : null)}>
          {zoom === null ? "Fit" : `${Math.round(zoom * 100)}%`}
        </button>
        <button type="button" onClick={() => setZoom(clampZoom((zoom ?? 1) * 1.25))}>Zoom in</button>
        <button type="button" aria-label="Close" onClick={closeImageViewer}>×</button>
      </div>
      {original.failed && <p className="muted">Original unavailable · Saved thumbnail</p>}
      <img
        src={src}
        alt={image.name}
        style={zoom === null ? { maxWidth: "100%", maxHeight: "100%" } : { transform: `scale(${zoom})`, transformOrigin: "top left" }}
        onClick={() => setZoom(zoom === null ? 1 : null)}
      />
    </div>
  );
}
