// An image of a project file: loaded as bytes (or, for an SVG being edited, from the editor's
// text) into a blob typed by its extension, and shown only through that blob's address, so an
// SVG's markup never enters the page and its scripts never run.

import { useEffect, useRef, useState } from "react";
import { Spinner } from "../shell/frame/elements";
import { errorText } from "../shell/native/ipc";
import { native } from "../shell/native/native";
import { baseName, formatSize } from "../shell/paths";
import { hasDialog } from "../shell/slots";
import { setWorkspace } from "../shell/workspace/store";

const MIME: Record<string, string> = {
  png: "png", apng: "apng", jpg: "jpeg", jpeg: "jpeg", jfif: "jpeg", gif: "gif", webp: "webp", avif: "avif",
  svg: "svg+xml", bmp: "bmp", ico: "x-icon", tif: "tiff", tiff: "tiff", heic: "heic", heif: "heif",
};

export function imageMimeType(path: string): string | undefined {
  const dot = path.lastIndexOf(".");
  if (dot < 0 || path.indexOf("/", dot) >= 0) return undefined;
  const type = MIME[path.slice(dot + 1).toLowerCase()];
  return type ? `image/${type}` : undefined;
}

interface Loaded {
  url: string;
  size: number;
}

export interface ImageViewProps {
  root: string;
  path: string;
  alt?: string;
  file?: boolean;
  linked?: boolean;
  svg?: string;
  refresh?: number;
}

export function ImageView({ root, path, alt, file = false, linked = false, svg, refresh }: ImageViewProps) {
  const [loaded, setLoaded] = useState<Loaded>();
  const [failure, setFailure] = useState<string>();
  const [broken, setBroken] = useState(false);
  const [natural, setNatural] = useState<{ w: number; h: number }>();
  const [near, setNear] = useState(file || typeof IntersectionObserver === "undefined");
  const [focusCount, setFocusCount] = useState(0);
  const counter = useRef(0);
  const box = useRef<HTMLDivElement>(null);
  const name = baseName(path);

  useEffect(() => {
    if (near || !box.current) return;
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setNear(true), { rootMargin: "400px" });
    observer.observe(box.current);
    return () => observer.disconnect();
  }, [near]);

  useEffect(() => {
    if (!file || svg !== undefined) return;
    const onFocus = () => setFocusCount((n) => n + 1);
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [file, svg]);

  useEffect(() => {
    if (!near) return;
    const request = ++counter.current;
    let url: string | undefined;
    const bytes: Promise<BlobPart> = svg !== undefined ? Promise.resolve(svg) : native.fsImage(root, path);
    bytes.then(
      (part) => {
        if (request !== counter.current) return;
        const blob = new Blob([part], { type: imageMimeType(path) ?? "application/octet-stream" });
        url = URL.createObjectURL(blob);
        setBroken(false);
        setFailure(undefined);
        setLoaded({ url, size: blob.size });
      },
      (error) => {
        if (request === counter.current) setFailure(errorText(error));
      },
    );
    return () => {
      if (url) URL.revokeObjectURL(url);
    };
  }, [near, root, path, svg, file, refresh, focusCount]);

  const enlarge = () => loaded && setWorkspace({ dialog: { kind: "image", path, image: loaded.url, name } });
  const canEnlarge = hasDialog("image");

  let body;
  if (failure !== undefined) {
    body = file ? (
      <div className="image-failure">{failure}</div>
    ) : (
      <span className="image-failure" title={failure}>{`${alt || name} · Preview unavailable`}</span>
    );
  } else if (broken) {
    body = <div className="image-failure">Couldn’t display this image. It may be damaged or unsupported.</div>;
  } else if (!loaded) {
    body = <Spinner size={14} label="Loading" />;
  } else {
    const image = (
      <img
        src={loaded.url}
        alt={alt || name}
        decoding="async"
        onLoad={(event) => setNatural({ w: event.currentTarget.naturalWidth, h: event.currentTarget.naturalHeight })}
        onError={() => setBroken(true)}
      />
    );
    body = linked || !canEnlarge ? image : (
      <button type="button" className="image-button" aria-label={`Enlarge ${name}`} onClick={enlarge}>
        {image}
      </button>
    );
  }
  return (
    <div ref={box} className={file ? "image-view file" : "image-view"}>
      <div className="image-frame">{body}</div>
      {file && loaded && !failure ? (
        <div className="image-status">
          {natural ? <span>{`${natural.w} × ${natural.h}`}</span> : null}
          <span>{formatSize(loaded.size)}</span>
          {canEnlarge ? (
            <button type="button" className="button small" onClick={enlarge}>
              Enlarge image
            </button>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
