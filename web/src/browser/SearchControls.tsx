import { useEffect, useRef, useState } from "react";
import { pageCount, pageItems } from "./rules";

export const pageSizes = [10, 15, 20] as const;
export type SearchParameters = { page: number; pageSize: number; search: string };
export const startSearch: SearchParameters = { page: 1, pageSize: 10, search: "" };

export const searchDebounceMs = 400;

/** The search box: what is typed counts 400 ms after the last keystroke; clearing counts at once. */
export function SearchBox({ value, onChange }: { value: string; onChange: (text: string) => void }) {
  const [text, setText] = useState(value);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(timer.current), []);

  const change = (next: string, delay: number) => {
    setText(next);
    clearTimeout(timer.current);
    if (delay === 0) onChange(next);
    else timer.current = setTimeout(() => onChange(next), delay);
  };

  return (
    <div className="search-box">
      <input
        type="search"
        placeholder="Search for Vessas"
        aria-label="Search for Vessas"
        value={text}
        onChange={(event) => change(event.target.value, searchDebounceMs)}
      />
      {text && (
        <button type="button" className="icon-button" aria-label="Clear search" onClick={() => change("", 0)}>
          ×
        </button>
      )}
    </div>
  );
}

/** Page links, "Previous" and "Next", and the choice of how many vessas a page shows. */
export function Pagination({
  parameters,
  count,
  onChange,
}: {
  parameters: SearchParameters;
  count: number;
  onChange: (parameters: SearchParameters) => void;
}) {
  const total = pageCount(count, parameters.pageSize);
  const page = Math.min(parameters.page, total);
  const goTo = (next: number) => onChange({ ...parameters, page: next });

  return (
    <nav className="pagination" aria-label="Pages">
      <button type="button" disabled={page <= 1} onClick={() => goTo(page - 1)}>
        Previous
      </button>
      {pageItems(page, total).map((item, index) =>
        item === "ellipsis" ? (
          <span key={`gap-${index}`} className="muted">
            …
          </span>
        ) : (
          <button
            key={item}
            type="button"
            className={item === page ? "toggled" : undefined}
            aria-current={item === page ? "page" : undefined}
            onClick={() => goTo(item)}
          >
            {item}
          </button>
        ),
      )}
      <button type="button" disabled={page >= total} onClick={() => goTo(page + 1)}>
        Next
      </button>
      <label className="page-size">
        Vessas per page
        <select
          value={parameters.pageSize}
          onChange={(event) => onChange({ ...parameters, page: 1, pageSize: Number(event.target.value) })}
        >
          {pageSizes.map((size) => (
            <option key={size} value={size}>
              {size}
            </option>
          ))}
        </select>
      </label>
    </nav>
  );
}

export function PlaceholderCards() {
  return (
    <div className="vessa-grid" aria-busy="true">
      {Array.from({ length: 6 }, (_, i) => (
        <div key={i} className="card vessa-card placeholder" data-testid="placeholder-card" />
      ))}
    </div>
  );
}

export function NoVessasFound() {
  return (
    <div className="empty-state">
      <h3>No Vessas Found</h3>
      <p>This search had no matching Vessas. Please try modifying your search term.</p>
    </div>
  );
}
