// Native calls made from the page's origin over a connection of their own, as a test client does.
import assert from "node:assert/strict";

/** Calls a native function over a second connection from the page's origin, as a test client. */
export function callNative(page, name, ...args) {
  return page.evaluate(
    async ({ name, args }) => {
      const socket = new WebSocket(new URL("bridge", document.baseURI).href.replace(/^http/, "ws"));
      try {
        await new Promise((resolve, reject) => {
          socket.onmessage = (event) => JSON.parse(event.data).type === "init" && resolve();
          socket.onerror = () => reject(new Error("no bridge"));
        });
        return await new Promise((resolve, reject) => {
          socket.onmessage = (event) => {
            const message = JSON.parse(event.data);
            if (message.type !== "complete" || message.id !== 1) return;
            if (message.error) reject(new Error(message.error));
            else resolve(message.result);
          };
          socket.send(JSON.stringify({ type: "call", id: 1, name, args }));
        });
      } finally {
        socket.close();
      }
    },
    { name, args },
  );
}

export async function loadDemoHall(page) {
  const vessas = JSON.parse(await callNative(page, "get_user_vessas_native"));
  const hall = vessas.find((vessa) => vessa.title === "Demo Hall");
  assert.ok(hall, "the demo hall is listed from the user folder");
  const loaded = await callNative(page, "load_ir_native", JSON.stringify({ vessa: hall, ir: hall.irs[0], targetFormat: "stereo" }));
  assert.equal(loaded, true);
}
