// The element table of replies: links that open project files or the browser, "show in the file
// manager" buttons, project images loaded through the native side, code blocks with a copy
// button, inline code that opens files, and tables that scroll sideways. An address an agent
// wrote is never handed to the page to load or navigate to.

import type { Element, ElementContent, Root as HastRoot } from "hast";
import { toJsxRuntime, type Components } from "hast-util-to-jsx-runtime";
import { Check, Copy, FolderOpen } from "lucide-react";
import { createContext, memo, useContext, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { Fragment, jsx, jsxs } from "react/jsx-runtime";
import { native } from "../native/native";
import { useWorkspace } from "../workspace/store";
import { toast } from "../toasts";
import { renderActions } from "./actions";
import { imageType, isAvatarAddress, looksLikeFileName, resolveFileRef, revealPath, type FileRef } from "./fileRefs";
import { openImageViewer } from "../actions/imageViewer";
import { codeLanguage, markdownTree, textOfNode } from "./markdown";
import { markdownPieces, type MarkdownPieces } from "./markdownPieces";
import { platformPhrase, platformWord } from "../platformWords";

interface Where {
  root?: string;
  source?: string;
  /** A Markdown file shown in the file preview: no reveal buttons, images load at once. */
  preview: boolean;
  home: string;
}

const InLink = createContext(false);

function baseName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

export function RevealButton({ path }: { path: string }) {
  return (
    <button
      type="button"
      className="reveal-button"
      aria-label={platformPhrase("revealPath", path)}
      title={`${platformWord("revealInFileManager")}\n${path}`}
      onClick={(event) => {
        event.preventDefault();
        event.stopPropagation();
        void renderActions.reveal(path);
      }}
    >
      <FolderOpen size={12} aria-hidden />
    </button>
  );
}

type Load = { state: "idle" | "loading" } | { state: "ready"; src: string } | { state: "failed" } | { state: "broken"; src: string };

/** A project image: bytes through the native side, fetched once it comes near the view. */
export function ProjectImage({ root, refPath, alt, eager, clickable }: { root: string; refPath: string; alt: string; eager: boolean; clickable: boolean }) {
  const [load, setLoad] = useState<Load>({ state: "idle" });
  const holder = useRef<HTMLSpanElement>(null);
  const type = imageType(refPath) ?? "application/octet-stream";

  useEffect(() => {
    if (load.state !== "idle") return;
    const start = () => setLoad((current) => (current.state === "idle" ? { state: "loading" } : current));
    if (eager || typeof IntersectionObserver === "undefined" || !holder.current) {
      start();
      return;
    }
    const observer = new IntersectionObserver((entries) => entries.some((entry) => entry.isIntersecting) && start(), { rootMargin: "400px" });
    observer.observe(holder.current);
    return () => observer.disconnect();
  }, [eager, load.state]);

  useEffect(() => {
    if (load.state !== "loading") return;
    let live = true;
    let url: string | undefined;
    native.fsImage(root, refPath).then(
      (bytes) => {
        if (!live) return;
        url = URL.createObjectURL(new Blob([bytes], { type }));
        setLoad({ state: "ready", src: url });
      },
      () => live && setLoad({ state: "failed" }),
    );
    return () => {
      live = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [load.state, root, refPath, type]);

  const name = alt || baseName(refPath);
  if (load.state === "failed") return <span className="image-note muted">{`${name} · Preview unavailable`}</span>;
  if (load.state === "broken") return <span className="image-note muted">Couldn’t display this image. It may be damaged or unsupported.</span>;
  if (load.state !== "ready") return <span ref={holder} className="image-pending" aria-label={name} />;
  const src = load.src;
  return (
    <img
      className={clickable ? "reply-image clickable" : "reply-image"}
      src={src}
      alt={alt}
      onError={() => setLoad({ state: "broken", src })}
      onClick={clickable ? () => openImageViewer({ src, name }) : undefined}
    />
  );
}

function CodeBlock({ language, text, children }: { language?: string; text: string; children: ReactNode }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1_200);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <div className="code-block">
      <div className="code-head" aria-hidden={false}>
        <span className="code-language">{language ?? "text"}</span>
        <button
          type="button"
          className="code-copy"
          onClick={() => void renderActions.copy(text.replace(/\n$/, "")).then((done) => done && setCopied(true))}
        >
          {copied ? <Check size={12} aria-hidden /> : <Copy size={12} aria-hidden />}
          {copied ? "Copied" : "Copy code"}
        </button>
      </div>
      <pre>
        <code className={language ? `hljs language-${language}` : undefined}>{children}</code>
      </pre>
    </div>
  );
}

function hasImageChild(node: Element | undefined): boolean {
  const visit = (children: ElementContent[]): boolean =>
    children.some((child) => child.type === "element" && (child.tagName === "img" || visit(child.children)));
  return node ? visit(node.children) : false;
}

function elementTable(where: Where): Components {
  const { root, source, preview, home } = where;
  const resolve = (address: string | undefined): FileRef | undefined => resolveFileRef(address, root, source);

  const Link: Components["a"] = ({ href, children, node }) => {
    const address = typeof href === "string" ? href : "";
    const ref = resolve(address);
    const reveal = !preview ? (ref?.path ?? (/^https?:/i.test(address) ? undefined : revealPath(address, home, true))) : undefined;
    const showImage = ref && root && ref.line === undefined && imageType(ref.path) && !hasImageChild(node as Element | undefined);
    const open = (external: boolean) => {
      if (/^https?:/i.test(address)) {
        void renderActions.openWeb(address, external);
      } else if (ref && root) {
        void renderActions.openFile(root, ref);
      } else {
        toast("This link doesn't point to a file in this project");
      }
    };
    const onClick = (event: MouseEvent<HTMLAnchorElement>) => {
      event.preventDefault();
      open(event.metaKey || event.ctrlKey || event.shiftKey);
    };
    // Without an href the element is no native link, so Return must open it by hand.
    const onKeyDown = (event: KeyboardEvent<HTMLAnchorElement>) => {
      if (event.key !== "Enter" || event.nativeEvent.isComposing) return;
      event.preventDefault();
      open(event.metaKey || event.ctrlKey || event.shiftKey);
    };
    return (
      <>
        {/* The address stays out of the element: the click handler alone decides what opens. */}
        <a role="link" tabIndex={0} className="reply-link" title={address || undefined} onClick={onClick} onKeyDown={onKeyDown}>
          <InLink.Provider value>{children}</InLink.Provider>
        </a>
        {reveal && <RevealButton path={reveal} />}
        {showImage && root && <ProjectImage root={root} refPath={ref.path} alt="" eager={preview} clickable />}
      </>
    );
  };

  const Image: Components["img"] = ({ src, alt }) => <ReplyImage address={typeof src === "string" ? src : ""} alt={alt ?? ""} />;

  function ReplyImage({ address, alt }: { address: string; alt: string }) {
    const inLink = useContext(InLink);
    const ref = resolve(address);
    if (ref && root && imageType(ref.path)) {
      return <ProjectImage root={root} refPath={ref.path} alt={alt} eager={preview} clickable={!inLink} />;
    }
    if (isAvatarAddress(address)) return <img className="avatar-image" src={address} alt={alt} referrerPolicy="no-referrer" />;
    return <span className="image-note muted">{alt || "Image unavailable"}</span>;
  }

  const Pre: Components["pre"] = ({ children }) => <>{children}</>;

  const Code: Components["code"] = ({ node, children }) => {
    const element = node as Element | undefined;
    const text = element ? textOfNode(element) : "";
    const language = element ? codeLanguage(element) : undefined;
    const hasLanguageClass = element ? /(?:^|\s)(?:lang|language)-/.test(String(([] as unknown[]).concat(element.properties.className ?? []).join(" "))) : false;
    if (text.includes("\n") || hasLanguageClass) {
      return (
        <CodeBlock language={language} text={text}>
          {children}
        </CodeBlock>
      );
    }
    return <InlineCode text={text} />;
  };

  function InlineCode({ text }: { text: string }) {
    const inLink = useContext(InLink);
    if (inLink || preview) return <code>{text}</code>;
    const ref = looksLikeFileName(text) ? resolve(text) : undefined;
    const reveal = /^(\/|~\/)/.test(text) ? revealPath(text, home) : undefined;
    const image = ref && root && ref.line === undefined && imageType(ref.path);
    return (
      <>
        {ref && root ? (
          <button type="button" className="code-file" title={`Open ${text}`} onClick={() => void renderActions.openFile(root, ref)}>
            <code>{text}</code>
          </button>
        ) : (
          <code>{text}</code>
        )}
        {reveal && <RevealButton path={reveal} />}
        {image && root && <ProjectImage root={root} refPath={ref.path} alt="" eager={false} clickable />}
      </>
    );
  }

  const Table: Components["table"] = ({ children }) => (
    <div className="table-scroll">
      <table>{children}</table>
    </div>
  );

  return { a: Link, img: Image, pre: Pre, code: Code, table: Table };
}

export interface MarkdownProps {
  text: string;
  /** The turn's working folder: file references resolve inside it. */
  root?: string;
  /** The Markdown file being previewed, when the text is one. */
  source?: string;
  preview?: boolean;
}

// One piece of a reply's tree; a piece that did not change is not rendered again.
const Piece = memo(function Piece({ tree, components }: { tree: HastRoot; components: Components }) {
  return toJsxRuntime(tree, { Fragment, jsx, jsxs, components, passNode: true, ignoreInvalidStyle: true });
});

export const Markdown = memo(function Markdown({ text, root, source, preview = false }: MarkdownProps) {
  const home = useWorkspace((state) => state.home);
  const components = useMemo(() => elementTable({ root, source, preview, home }), [root, source, preview, home]);
  // A streaming reply only grows at its end: its finished blocks keep their trees and elements.
  const last = useRef<MarkdownPieces | undefined>(undefined);
  const pieces = useMemo(() => (last.current = markdownPieces(last.current, text, markdownTree)), [text]);
  return (
    <div className="markdown">
      {pieces.frozen.map((tree, index) => (
        <Fragment key={index}>
          {index > 0 && "\n"}
          <Piece tree={tree} components={components} />
        </Fragment>
      ))}
      {pieces.frozen.length > 0 && "\n"}
      <Piece tree={pieces.tail} components={components} />
    </div>
  );
});
