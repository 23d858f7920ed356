// The page side of the host bridge, injected at document start into the
// pages the host serves. Built-ins are captured before any page script runs.
// The host fills in the bridge's token, the binary road's address and the
// token's header name, and puts the plugins' own additions at the marked
// place (bridge_script in bridge.cpp).
(() => {
  'use strict';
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
  // Every built-in the bridge uses while it runs is taken here, before any
  // page script runs, and called through a bound `call`: a page that later
  // replaces a method or a getter on a prototype, a constructor's
  // Symbol.hasInstance, JSON, Promise or Function.prototype.call never runs
  // its code on what the bridge holds. Values are told apart by the engine's
  // own checks (a getter that only accepts its own kind of object), never by
  // `instanceof` or a property the page could define. Objects that hold the
  // token have no prototype, so no inherited setter, getter or toJSON is
  // consulted while they are written or read. The code is strict, so no
  // page function can reach the bridge's functions through `caller`.
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const getter = (proto, name) => uncurry(Object.getOwnPropertyDescriptor(proto, name).get);
  const post = handler.postMessage.bind(handler);
  const nativeFetch = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toText = String;
  const freeze = Object.freeze;
  const keys = Object.keys;
  const isArray = Array.isArray;
  const bare = Object.create.bind(Object, null);
  const hasOwn = uncurry(Object.prototype.hasOwnProperty);
  const U8 = Uint8Array;
  const Buffer = ArrayBuffer;
  const View = DataView;
  const isView = ArrayBuffer.isView;
  const TypedArray = Object.getPrototypeOf(U8.prototype);
  const bufferByteLength = getter(ArrayBuffer.prototype, 'byteLength');
  const typedBuffer = getter(TypedArray, 'buffer');
  const typedByteOffset = getter(TypedArray, 'byteOffset');
  const byteLengthOf = getter(TypedArray, 'byteLength');
  const viewBuffer = getter(View.prototype, 'buffer');
  const viewByteOffset = getter(View.prototype, 'byteOffset');
  const viewByteLength = getter(View.prototype, 'byteLength');
  const encodeText = TextEncoder.prototype.encode.bind(new TextEncoder());
  const setBytes = uncurry(U8.prototype.set);
  const setUint32 = uncurry(View.prototype.setUint32);
  const slice = uncurry(String.prototype.slice);
  const indexOf = uncurry(String.prototype.indexOf);
  const startsWith = uncurry(String.prototype.startsWith);
  const charCodeAt = uncurry(String.prototype.charCodeAt);
  const then = uncurry(Promise.prototype.then);
  const reject = Promise.reject.bind(Promise);
  const NativeMap = Map;
  const NativeSet = Set;
  const mapGet = uncurry(Map.prototype.get);
  const mapSet = uncurry(Map.prototype.set);
  const setAdd = uncurry(Set.prototype.add);
  const setDelete = uncurry(Set.prototype.delete);
  const setForEach = uncurry(Set.prototype.forEach);
  const weakSetHas = uncurry(WeakSet.prototype.has);
  const weakSetAdd = uncurry(WeakSet.prototype.add);
  const responseOk = getter(Response.prototype, 'ok');
  const responseHeaders = getter(Response.prototype, 'headers');
  const responseText = uncurry(Response.prototype.text);
  const responseBytes = uncurry(Response.prototype.arrayBuffer);
  const headerValue = uncurry(Headers.prototype.get);
  const logError = console.error.bind(console);
  const decodeBase64 = atob.bind(window);
  const fromBase64 = typeof U8.fromBase64 === 'function' ? uncurry(U8.fromBase64).bind(null, U8) : null;
  const bytesOfBase64 = fromBase64
    ? (text) => fromBase64(text)
    : (text) => {
        const bin = decodeBase64(text);
        const out = new U8(bin.length);
        for (let i = 0; i < bin.length; i++) out[i] = charCodeAt(bin, i);
        return out;
      };
  // The engine's brand checks: the ArrayBuffer getter throws for anything
  // that is not an ArrayBuffer (a SharedArrayBuffer, a proxy, an object
  // made to look like one); ArrayBuffer.isView reads the view's own slot.
  const isArrayBuffer = (v) => {
    try {
      bufferByteLength(v);
      return true;
    } catch {
      return false;
    }
  };
  const isBinary = (v) => v !== null && typeof v === 'object' && !isArray(v) && (isView(v) || isArrayBuffer(v));
  const asBytes = (v) => {
    if (!isView(v)) return new U8(v);
    try {
      return new U8(typedBuffer(v), typedByteOffset(v), byteLengthOf(v));
    } catch {
      return new U8(viewBuffer(v), viewByteOffset(v), viewByteLength(v));
    }
  };
  const revive = (key, value) =>
    value && typeof value === 'object' && hasOwn(value, '$bytes') && typeof value.$bytes === 'string' && keys(value).length === 1
      ? bytesOfBase64(value.$bytes)
      : value;
  const decodeReply = (text) => {
    if (typeof text !== 'string' || text.length === 0) return null;
    if (text[0] === 'b') return bytesOfBase64(slice(text, 1));
    return parse(slice(text, 1), revive);
  };
  const errorText = (err) => (err && typeof err.message === 'string' ? err.message : toText(err));
  // A failed call rejects with its code ("not_allowed", "failed" when the
  // host gave none) and its text; as text it reads as the message.
  const failures = new WeakSet();
  const failure = (code, message) => {
    const f = freeze({ code, message, toString: () => message });
    weakSetAdd(failures, f);
    return f;
  };
  const asFailure = (err) => (weakSetHas(failures, err) ? err : failure('failed', errorText(err)));
  // Answers arrive as the text of the engine's error reply, marked; so do
  // failures with a code.
  const answerMark = '\u0001';
  const failureMark = '\u0002';
  const failureOf = (text) => {
    const end = text.length > 0 && text[0] === failureMark ? indexOf(text, failureMark, 1) : -1;
    return end > 0 ? failure(slice(text, 1, end), slice(text, end + 1)) : failure('failed', text);
  };
  const headerRecord = (headers) => {
    if (!headers) return undefined;
    const out = bare();
    if (typeof headers.forEach === 'function' && !isArray(headers)) headers.forEach((v, k) => { out[k] = toText(v); });
    else if (isArray(headers)) for (let i = 0; i < headers.length; i++) out[headers[i][0]] = toText(headers[i][1]);
    else for (const k of keys(headers)) out[k] = toText(headers[k]);
    return out;
  };
  // One contiguous buffer: WebKit hands Blob bodies of custom-scheme requests
  // to the host unreliably.
  const bulk = async (message, parts, count, total) => {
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
    for (let i = 0; i < count; i++) {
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
    const answerHeaders = responseHeaders(response);
    if (!responseOk(response)) throw failure(headerValue(answerHeaders, errorHeader) || 'failed', await responseText(response));
    const type = headerValue(answerHeaders, 'content-type') || '';
    if (startsWith(type, 'application/octet-stream')) return new U8(await responseBytes(response));
    const text = await responseText(response);
    return text ? parse(text, revive) : null;
  };
  const listeners = new NativeMap();
  const bridge = {
    invoke(command, args, options) {
      const parts = bare();
      let count = 0;
      let offset = 0;
      const take = (value) => {
        const bytes = asBytes(value);
        const length = byteLengthOf(bytes);
        parts[count++] = bytes;
        const ref = { $body: [offset, length] };
        offset += length;
        return ref;
      };
      let message;
      try {
        const call = bare();
        call.t = token;
        call.c = toText(command);
        call.a = args === undefined ? {} : args;
        call.h = headerRecord(options && options.headers);
        message = stringify(call, (key, value) => (isBinary(value) ? take(value) : value));
      } catch (err) {
        return reject(asFailure(err));
      }
      if (count > 0) return then(bulk(message, parts, count, offset), undefined, (err) => reject(asFailure(err)));
      if (message.length > maxCall) return reject(failure('failed', 'invalid bridge message'));
      return then(post(message), decodeReply, (err) => {
        const text = errorText(err);
        return text.length > 0 && text[0] === answerMark ? decodeReply(slice(text, 1)) : reject(failureOf(text));
      });
    },
    listen(event, callback) {
      const set = mapGet(listeners, event) || new NativeSet();
      setAdd(set, callback);
      mapSet(listeners, event, set);
      return () => { setDelete(set, callback); };
    },
    __dispatchEvent(event, payload) {
      const set = mapGet(listeners, event);
      if (!set) return;
      // The listeners as they are now: one that stops listening meanwhile
      // still hears this event, one added meanwhile does not.
      const now = bare();
      let count = 0;
      setForEach(set, (cb) => { now[count++] = cb; });
      for (let i = 0; i < count; i++) {
        try { now[i]({ event, payload }); } catch (err) { logError(err); }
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
