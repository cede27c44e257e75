/** The Browser tab: vessas on the content server and in the user's library. */
export function BrowserTab() {
  return (
    <section className="tab-view browser-tab" aria-label="Browse">
      <header className="tab-title">
        <h2>Browse</h2>
      </header>
    </section>
  );
}
