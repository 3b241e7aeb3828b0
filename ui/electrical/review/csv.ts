// The CSV the panel writes (parts lists and pin maps): every cell quoted, inner quotes doubled,
// rows ended by CR LF, and a cell a spreadsheet would take for a formula kept as text.
//
//   csvCell(text) → '"…"'   ·   csvText(rows) → the whole table

// Spreadsheets evaluate a cell that starts with one of these, even after leading blanks.
const FORMULA = /^\s*[=+@-]/;

export function csvCell(text: string): string {
  const safe = FORMULA.test(text) ? `'${text}` : text;
  return `"${safe.replace(/"/g, '""')}"`;
}

export function csvText(rows: readonly (readonly string[])[]): string {
  return rows.map((row) => row.map(csvCell).join(",") + "\r\n").join("");
}
