// The compiler built to WebAssembly (compiler.mjs and compiler.wasm, next to the page):
// one function taking a request object and giving the answer object.
import loadCompiler from './compiler.mjs';

export async function startCompiler() {
  const m = await loadCompiler();
  return (request) => {
    const text = JSON.stringify(request);
    const size = m.lengthBytesUTF8(text) + 1;
    const at = m._malloc(size);
    m.stringToUTF8(text, at, size);
    try {
      const answer = JSON.parse(m.UTF8ToString(m._vp_call(at)));
      if (answer && answer.failure) throw new Error(answer.failure);
      return answer;
    } finally {
      m._free(at);
    }
  };
}
