// A shared link holds the script, bltin.def, the script's name and the options in the
// URL's fragment (so no server sees them), as deflated JSON in base64url.
async function transform(bytes, stream) {
  return new Uint8Array(await new Response(new Blob([bytes]).stream().pipeThrough(stream)).arrayBuffer());
}

function toBase64Url(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64Url(text) {
  const s = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(s, (c) => c.charCodeAt(0));
}

export async function encodeShared(state) {
  const json = new TextEncoder().encode(JSON.stringify(state));
  return 'code=' + toBase64Url(await transform(json, new CompressionStream('deflate-raw')));
}

// The state a fragment holds, or null when it holds none (or a damaged one).
export async function decodeShared(fragment) {
  const m = /(?:^#?|&)code=([A-Za-z0-9_-]+)/.exec(fragment);
  if (!m) return null;
  try {
    const json = await transform(fromBase64Url(m[1]), new DecompressionStream('deflate-raw'));
    const state = JSON.parse(new TextDecoder().decode(json));
    return typeof state.script === 'string' ? state : null;
  } catch {
    return null;
  }
}

// The example a fragment names ("#example=ID"), or null.
export function exampleOfFragment(fragment) {
  const m = /(?:^#?|&)example=([A-Za-z0-9_.-]+)/.exec(fragment);
  return m ? m[1] : null;
}
