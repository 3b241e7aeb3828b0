// The unified-diff viewer under the name the git area gives it. Until that area supplies its
// own, this shows the patch line by line with added and removed lines marked, file headers left
// out when asked.

export function DiffViewer({ text, showHeaders }: { text: string; showHeaders: boolean }) {
  const lines = text.split("\n").filter((line) => showHeaders || !/^(diff --git |index |--- |\+\+\+ )/.test(line));
  return (
    <pre className="diff-view">
      {lines.map((line, i) => (
        <span key={i} className={line.startsWith("+") ? "added" : line.startsWith("-") ? "removed" : line.startsWith("@@") ? "hunk" : undefined}>
          {line + "\n"}
        </span>
      ))}
    </pre>
  );
}
