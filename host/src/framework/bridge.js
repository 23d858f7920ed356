// The page side of the host bridge, injected at document start into the
// pages the host serves. Built-ins are captured before any page script runs.
// The host fills in the bridge's token, the binary road's address and the
// token's header name, and puts the plugins' own additions at the marked
// place (bridge_script in bridge.cpp).
(() => {
  if (window.__HOST_BRIDGE__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vexlorin;
  if (!handler) return;
  const token = __TOKEN__;
  const bulkUrl = __BULK_URL__;
  const tokenHeader = __TOKEN_HEADER__;
  const post = handler.postMessage.bind(handler);
  const nativeFetch = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const U8 = Uint8Array;
  const isView = ArrayBuffer.isView;
  const keys = Object.keys;
  const encoder = new TextEncoder();
  const fromBase64 = typeof U8.fromBase64 === 'function'
    ? (text) => U8.fromBase64(text)
    : (text) => {
        const bin = atob(text);
        const out = new U8(bin.length);
        for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
        return out;
      };
  const isBinary = (v) => v instanceof ArrayBuffer || isView(v);
  const asBytes = (v) => (v instanceof ArrayBuffer ? new U8(v) : new U8(v.buffer, v.byteOffset, v.byteLength));
  const revive = (key, value) =>
    value && typeof value === 'object' && typeof value.$bytes === 'string' && keys(value).length === 1
      ? fromBase64(value.$bytes)
      : value;
  const decodeReply = (text) => {
    if (typeof text !== 'string' || text.length === 0) return null;
    if (text[0] === 'b') return fromBase64(text.slice(1));
    return parse(text.slice(1), revive);
  };
  const errorText = (err) => (err && typeof err.message === 'string' ? err.message : String(err));
  // Answers arrive as the text of the engine's error reply, marked.
  const answerMark = '\u0001';
  const headerRecord = (headers) => {
    if (!headers) return undefined;
    const out = {};
    if (typeof headers.forEach === 'function' && !Array.isArray(headers)) headers.forEach((v, k) => { out[k] = String(v); });
    else if (Array.isArray(headers)) for (const [k, v] of headers) out[k] = String(v);
    else for (const k of keys(headers)) out[k] = String(headers[k]);
    return out;
  };
  // One contiguous buffer: WebKit hands Blob bodies of custom-scheme requests
  // to the host unreliably.
  const bulk = async (message, parts, total) => {
    const head = encoder.encode(message);
    const frame = new U8(4 + head.length + total);
    new DataView(frame.buffer).setUint32(0, head.length, true);
    frame.set(head, 4);
    let at = 4 + head.length;
    for (const part of parts) {
      frame.set(part, at);
      at += part.length;
    }
    const response = await nativeFetch(bulkUrl, {
      method: 'POST',
      cache: 'no-store',
      headers: { 'content-type': 'application/octet-stream', [tokenHeader]: token },
      body: frame,
    });
    if (!response.ok) throw await response.text();
    const type = response.headers.get('content-type') || '';
    if (type.startsWith('application/octet-stream')) return new U8(await response.arrayBuffer());
    const text = await response.text();
    return text ? parse(text, revive) : null;
  };
  const listeners = new Map();
  const bridge = {
    invoke(command, args, options) {
      const parts = [];
      let offset = 0;
      const take = (value) => {
        const bytes = asBytes(value);
        parts.push(bytes);
        const ref = { $body: [offset, bytes.byteLength] };
        offset += bytes.byteLength;
        return ref;
      };
      let message;
      try {
        message = stringify(
          { t: token, c: String(command), a: args === undefined ? {} : args, h: headerRecord(options && options.headers) },
          (key, value) => (isBinary(value) ? take(value) : value));
      } catch (err) {
        return Promise.reject(errorText(err));
      }
      if (parts.length > 0) return bulk(message, parts, offset).catch((err) => Promise.reject(errorText(err)));
      return post(message).then(decodeReply, (err) => {
        const text = errorText(err);
        return text[0] === answerMark ? decodeReply(text.slice(1)) : Promise.reject(text);
      });
    },
    listen(event, callback) {
      const set = listeners.get(event) || new Set();
      set.add(callback);
      listeners.set(event, set);
      return () => { set.delete(callback); };
    },
    __dispatchEvent(event, payload) {
      for (const cb of [...(listeners.get(event) || [])]) {
        try { cb({ event, payload }); } catch (err) { console.error(err); }
      }
    },
    // The host delivers events as JSON text, binary values included.
    __deliverEvent(event, text) {
      bridge.__dispatchEvent(event, parse(text, revive));
    },
  };
  const invoke = bridge.invoke;
  /*__PLUGIN_SCRIPTS__*/
  Object.defineProperty(window, '__HOST_BRIDGE__', { value: Object.freeze(bridge), configurable: false, writable: false });
})();
