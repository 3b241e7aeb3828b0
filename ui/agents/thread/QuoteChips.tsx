// Quote chips: a reply of another thread attached to a draft or a sent prompt, marked with the
// agent that wrote it. A click shows the quoted text; in the composer each chip can be removed.

import { X } from "lucide-react";
import { useState } from "react";
import { ProviderIcon } from "../../shell/frame/ProviderIcon";
import { providerInfo } from "../../shell/providers";
import type { Quote } from "../../shell/workspace/turnRecords";

export function quoteChipLabel(quote: Quote): string {
  return `${quote.folder ? `${quote.folder} · ` : ""}${quote.model} ${quote.truncated ? "excerpt" : "reply"}`;
}

export function QuoteChips({ quotes, onRemove }: { quotes: readonly Quote[] | undefined; onRemove?: (quote: Quote) => void }) {
  const [open, setOpen] = useState<Quote | undefined>();
  if (!quotes?.length) return null;
  return (
    <div className="quote-chips">
      {quotes.map((quote) => (
        <span key={quote.turnId} className="quote-chip">
          <button type="button" title={providerInfo(quote.provider).label} onClick={() => setOpen(open === quote ? undefined : quote)}>
            <ProviderIcon provider={quote.provider} size={12} /> {quoteChipLabel(quote)}
          </button>
          {onRemove && (
            <button type="button" aria-label={`Remove ${quoteChipLabel(quote)}`} onClick={() => onRemove(quote)}>
              <X size={10} aria-hidden />
            </button>
          )}
        </span>
      ))}
      {open && (
        <div className="quote-preview context-preview" role="dialog" aria-label={[providerInfo(open.provider).label, open.model, open.folder].filter(Boolean).join(" · ")}>
          <h4>{[providerInfo(open.provider).label, open.model, open.folder].filter(Boolean).join(" · ")}</h4>
          {open.truncated && <p className="muted">This excerpt contains the beginning and end of a long reply.</p>}
          {/* Plain text on purpose: quoted agent output never becomes live markup. */}
          <pre className="quote-text">{open.text}</pre>
          <button type="button" className="button quiet" onClick={() => setOpen(undefined)}>Close</button>
        </div>
      )}
    </div>
  );
}
