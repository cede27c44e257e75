// Starts vessas-catalogue over a folder of vessas for a test, on 127.0.0.1 and a free port.
import { spawn } from "node:child_process";

export const cataloguePath = process.env.VESSAS_CATALOGUE_BIN ?? "../build/release/tools/catalogue/vessas-catalogue";

/** Resolves `origin` with the catalogue's "http://127.0.0.1:<port>". */
export function startCatalogue(folder, extraArguments = []) {
  const child = spawn(cataloguePath, [...extraArguments, folder], { stdio: ["ignore", "pipe", "pipe"] });
  let errors = "";
  child.stderr.on("data", (chunk) => (errors += chunk));

  const origin = new Promise((resolve, reject) => {
    let output = "";
    const timer = setTimeout(() => reject(new Error(`no address from vessas-catalogue: ${errors}`)), 20000);
    child.stdout.on("data", (chunk) => {
      output += chunk;
      const match = / at (http:\/\/127\.0\.0\.1:\d+)\n/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.on("exit", (code) => reject(new Error(`vessas-catalogue exited with ${code}: ${errors}`)));
  });

  const stop = () =>
    new Promise((resolve) => {
      if (child.exitCode !== null) return resolve(child.exitCode);
      child.once("exit", (code, signal) => resolve(code ?? signal));
      child.kill("SIGTERM");
    });

  return { origin, stop };
}
