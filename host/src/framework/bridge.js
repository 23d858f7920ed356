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
  const errorHeader = __ERROR_HEADER__;
  // The longest call text the host reads: a longer one is refused here, before
  // the engine copies it into the host.
  const maxCall = __MAX_CALL__;
  // Every built-in that touches the token is bound here, before any page
  // script runs: later changes to prototypes (TextEncoder's encode, a typed
  // array's set, a getter on Object.prototype) never see it. Objects that
  // hold the token have no prototype, so no inherited getter or toJSON is
  // consulted while they are read.
  const post = handler.postMessage.bind(handler);
  const nativeFetch = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const U8 = Uint8Array;
  const Buffer = ArrayBuffer;
  const View = DataView;
  const isView = ArrayBuffer.isView;
  const keys = Object.keys;
  const bare = Object.create.bind(Object, null);
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const encodeText = TextEncoder.prototype.encode.bind(new TextEncoder());
  const setBytes = uncurry(U8.prototype.set);
  const setUint32 = uncurry(View.prototype.setUint32);
  const byteLengthOf = uncurry(Object.getOwnPropertyDescriptor(Object.getPrototypeOf(U8.prototype), 'byteLength').get);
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
  // A failed call rejects with its code ("not_allowed", "failed" when the
  // host gave none) and its text; as text it reads as the message.
  const failures = new WeakSet();
  const isFailure = WeakSet.prototype.has.bind(failures);
  const noteFailure = WeakSet.prototype.add.bind(failures);
  const failure = (code, message) => {
    const f = Object.freeze({ code, message, toString: () => message });
    noteFailure(f);
    return f;
  };
  const asFailure = (err) => (isFailure(err) ? err : failure('failed', errorText(err)));
  // Answers arrive as the text of the engine's error reply, marked; so do
  // failures with a code.
  const answerMark = '\u0001';
  const failureMark = '\u0002';
  const failureOf = (text) => {
    const end = text[0] === failureMark ? text.indexOf(failureMark, 1) : -1;
    return end > 0 ? failure(text.slice(1, end), text.slice(end + 1)) : failure('failed', text);
  };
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
    const head = encodeText(message);
    const headLength = byteLengthOf(head);
    // The engine hands a request body to the host only whole: too large a
    // call is refused before it is sent.
    if (4 + headLength + total > maxCall) throw failure('limit_reached', "the call's body is too large");
    const buffer = new Buffer(4 + headLength + total);
    const frame = new U8(buffer);
    setUint32(new View(buffer), 0, headLength, true);
    setBytes(frame, head, 4);
    let at = 4 + headLength;
    for (let i = 0; i < parts.length; i++) {
      setBytes(frame, parts[i], at);
      at += byteLengthOf(parts[i]);
    }
    const headers = bare();
    headers['content-type'] = 'application/octet-stream';
    headers[tokenHeader] = token;
    const init = bare();
    init.method = 'POST';
    init.cache = 'no-store';
    init.headers = headers;
    init.body = frame;
    const response = await nativeFetch(bulkUrl, init);
    if (!response.ok) throw failure(response.headers.get(errorHeader) || 'failed', await response.text());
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
        const call = bare();
        call.t = token;
        call.c = String(command);
        call.a = args === undefined ? {} : args;
        call.h = headerRecord(options && options.headers);
        message = stringify(call, (key, value) => (isBinary(value) ? take(value) : value));
      } catch (err) {
        return Promise.reject(asFailure(err));
      }
      if (parts.length > 0) return bulk(message, parts, offset).catch((err) => Promise.reject(asFailure(err)));
      if (message.length > maxCall) return Promise.reject(failure('failed', 'invalid bridge message'));
      return post(message).then(decodeReply, (err) => {
        const text = errorText(err);
        return text[0] === answerMark ? decodeReply(text.slice(1)) : Promise.reject(failureOf(text));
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
