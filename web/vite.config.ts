import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// During development the page comes from this server (127.0.0.1:5173) and everything native from
// a running `vessas-ui-server --dev --port 8765`: open http://127.0.0.1:5173/<token>/ with the
// token that vessas-ui-server printed. The token travels in the path, so the proxy keeps it.
const uiServer = process.env.VESSAS_UI_SERVER ?? "http://127.0.0.1:8765";
const native = "^/[0-9a-f]{32}/(bridge|visualiser\\.bin|web_vessa_image/.*)$";

// The font's licence asks that it travel with the font files: the archive carries it beside them.
function fontLicence(): Plugin {
  const licence = createRequire(import.meta.url).resolve("@fontsource-variable/inter/LICENSE");
  return {
    name: "vessas-font-licence",
    apply: "build",
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "assets/Inter-LICENSE.txt", source: readFileSync(licence) });
    },
  };
}

export default defineConfig({
  // Relative asset paths keep every request below the page's root, where the token is.
  base: "./",
  plugins: [react(), fontLicence()],
  build: { target: "es2022", sourcemap: false, chunkSizeWarningLimit: 1024 },
  server: {
    host: "127.0.0.1",
    port: 5173,
    strictPort: true,
    proxy: {
      [native]: { target: uiServer, ws: true, changeOrigin: true },
    },
  },
});
