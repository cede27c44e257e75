/** Vessas's mark: a vessel whose sound rings on in fading arcs. */
export function Logo({ size = 36 }: { size?: number }) {
  return (
    <svg className="logo" width={size} height={size} viewBox="0 0 48 48" role="img" aria-label="Vessas">
      <defs>
        <linearGradient id="vessas-logo-fill" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#8be9c8" />
          <stop offset="1" stopColor="#5a7cf0" />
        </linearGradient>
      </defs>
      <path d="M9 14 H39 C39 28 33 38 24 38 C15 38 9 28 9 14 Z" fill="url(#vessas-logo-fill)" />
      <path d="M15 19 C16 27 19.5 32 24 32 C28.5 32 32 27 33 19" fill="none" stroke="#16181d" strokeWidth="2.4" strokeLinecap="round" />
      <path d="M19.5 19.5 C20.3 24.5 22 27 24 27 C26 27 27.7 24.5 28.5 19.5" fill="none" stroke="#16181d" strokeWidth="2.4" strokeLinecap="round" opacity="0.7" />
      <rect x="6" y="10" width="36" height="3.2" rx="1.6" fill="#e8e9ed" />
      <circle cx="24" cy="43" r="1.8" fill="#8be9c8" opacity="0.8" />
    </svg>
  );
}
