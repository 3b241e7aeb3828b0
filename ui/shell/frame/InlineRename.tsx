// An inline name field: Return or leaving it keeps the trimmed text (when not empty), Escape
// puts the old name back.

import { useEffect, useRef, useState } from "react";

export function InlineRename({ value, onDone, label }: { value: string; onDone: (name: string | undefined) => void; label: string }) {
  const [text, setText] = useState(value);
  const done = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const finish = (keep: boolean) => {
    if (done.current) return;
    done.current = true;
    const name = text.trim();
    onDone(keep && name !== "" ? name : undefined);
  };
  return (
    <input
      ref={input}
      className="title-editor"
      aria-label={label}
      dir="auto"
      value={text}
      onChange={(event) => setText(event.target.value)}
      onClick={(event) => event.stopPropagation()}
      onDoubleClick={(event) => event.stopPropagation()}
      onBlur={() => finish(true)}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === "Enter") finish(true);
        else if (event.key === "Escape") finish(false);
      }}
    />
  );
}
