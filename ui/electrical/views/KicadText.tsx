// A net, pin or label name as KiCad's own windows show it: escapes such as {slash} as their
// characters, overbars, subscripts and superscripts styled. The title holds the name as written.

import { kicadRuns } from "../review/kicadText";

export function KicadText({ text }: { text: string }) {
  const runs = kicadRuns(text);
  if (runs.length === 1 && !runs[0].style && runs[0].text === text) return <>{text}</>;
  return (
    <span className="ee-kicad-text" title={text}>
      {runs.map((run, index) =>
        run.style === "over" ? (
          <span key={index} style={{ textDecoration: "overline" }}>
            {run.text}
          </span>
        ) : run.style ? (
          <span key={index} style={{ verticalAlign: run.style === "sub" ? "sub" : "super", fontSize: "0.75em" }}>
            {run.text}
          </span>
        ) : (
          run.text
        ),
      )}
    </span>
  );
}
