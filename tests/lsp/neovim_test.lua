-- Neovim's own LSP client against `vornkit lsp`: open a script with an error, wait for the
-- diagnostic, then ask for a definition and a completion, and make a quick fix. Runs under `nvim --headless
-- --clean`; exits with 0 when every check holds, 1 otherwise (the reason on stderr).
-- Works with the client API of Neovim 0.7 and later.
local env = vim.env
local failures = {}

local function check(cond, what)
  if not cond then table.insert(failures, what) end
  return cond
end

local function run()
  -- Scripts are Shift_JIS files: read them as such, as a writer's setup would.
  vim.o.fileencodings = 'ucs-bom,cp932'
  vim.cmd('edit ' .. vim.fn.fnameescape(env.VORN_SCRIPT))
  local buf = vim.api.nvim_get_current_buf()
  check(vim.bo[buf].fileencoding == 'cp932', 'the script was not read as cp932: ' .. vim.bo[buf].fileencoding)

  local config = { name = 'vorn', cmd = { env.VORNKIT, 'lsp' }, root_dir = env.VORN_ROOT }
  local id
  if vim.lsp.start then  -- 0.8 and later
    id = vim.lsp.start(config, { bufnr = buf })
  else
    id = vim.lsp.start_client(config)
    if id then vim.lsp.buf_attach_client(buf, id) end
  end
  if not check(id, 'the server did not start') then return end
  local client = vim.lsp.get_client_by_id(id)
  -- A client's methods take the client itself from 0.11 on.
  local function call(name, ...)
    if vim.fn.has('nvim-0.11') == 1 then return client[name](client, ...) end
    return client[name](...)
  end

  -- The error: line 5, after double-byte text, so UTF-16 and byte columns differ.
  local got = vim.wait(60000, function() return #vim.diagnostic.get(buf) > 0 end, 20)
  if not check(got, 'no diagnostics arrived') then return end
  local d
  for _, x in ipairs(vim.diagnostic.get(buf)) do
    if x.message:find('nothere', 1, true) then d = x end
  end
  if not check(d, 'no diagnostic about nothere: ' .. vim.inspect(vim.diagnostic.get(buf))) then return end
  check(d.lnum == 4, 'diagnostic on line ' .. d.lnum)
  -- Neovim keeps columns in bytes of its UTF-8 buffer: `    println("日本"); ` is 23
  -- (the server said 19 in UTF-16 units; the compiler, 21 in Shift_JIS bytes).
  check(d.col == 23, 'diagnostic at column ' .. d.col)
  check(d.message:find('"nothere" function not defined', 1, true), 'diagnostic says: ' .. d.message)
  check(d.severity == vim.diagnostic.severity.ERROR, 'diagnostic severity ' .. tostring(d.severity))

  local uri = vim.uri_from_bufnr(buf)
  local function ask(method, line, character)
    local params = { textDocument = { uri = uri }, position = { line = line, character = character } }
    local res, err = call('request_sync', method, params, 30000, buf)
    if not check(res and not res.err, method .. ' failed: ' .. vim.inspect(err or (res and res.err))) then return nil end
    return res.result
  end

  -- greet() on line 4 leads to its definition on line 8.
  local def = ask('textDocument/definition', 3, 6)
  if def and def[1] then def = def[1] end
  if check(def and def.range, 'no definition: ' .. vim.inspect(def)) then
    check(def.uri == uri, 'definition in ' .. tostring(def.uri))
    check(def.range.start.line == 7 and def.range.start.character == 0,
      'definition at ' .. vim.inspect(def.range.start))
  end

  -- A built-in leads to its line in bltin.def.
  def = ask('textDocument/definition', 5, 5)
  if def and def[1] then def = def[1] end
  if check(def and def.uri, 'no definition of a built-in') then
    check(def.uri:sub(-10) == '/bltin.def' and def.range.start.line == 0, 'built-in defined at ' .. vim.inspect(def))
  end

  -- Completion at the start of a statement: built-ins, script functions, constants.
  local items = ask('textDocument/completion', 3, 4)
  if items and items.items then items = items.items end
  local labels = {}
  for _, item in ipairs(items or {}) do labels[item.label] = item end
  check(labels.greet, 'no script function among the completions')
  check(labels.wait and labels.wait.detail == 'wait(v)  #0', 'built-in completion: ' .. vim.inspect(labels.wait))
  check(labels.P_TEXT_COLOR and labels.P_TEXT_COLOR.detail == '= 266', 'constant completion')
  check(labels['while'], 'no keyword among the completions')

  -- Inside a string, right after "{": the tags.
  items = ask('textDocument/completion', 2, 15)
  if items and items.items then items = items.items end
  labels = {}
  for _, item in ipairs(items or {}) do labels[item.label] = item end
  check(labels.nl and labels.c3 and not labels.greet, 'tag completion: ' .. vim.inspect(vim.tbl_keys(labels)))

  -- The quick fix for the misspelt built-in on line 9, after double-byte text, made by
  -- Neovim's own workspace edit: the line mended, and its diagnostic gone once the server
  -- has checked the change.
  local at = { line = 8, character = 17 }
  local res, err = call('request_sync', 'textDocument/codeAction',
    { textDocument = { uri = uri }, range = { start = at, ['end'] = at }, context = { diagnostics = {} } }, 30000, buf)
  local actions = res and res.result
  if check(actions and #actions == 1, 'code actions: ' .. vim.inspect(err or res)) then
    local a = actions[1]
    check(a.title == 'did you mean "wait"?' and a.isPreferred and a.kind == 'quickfix', 'code action: ' .. vim.inspect(a))
    vim.lsp.util.apply_workspace_edit(a.edit, client.offset_encoding or 'utf-16')
    local text = vim.api.nvim_buf_get_lines(buf, 8, 9, true)[1]
    check(text == '    print("やあ"); wait(1);', 'line 9 after the fix: ' .. text)
    local gone = vim.wait(60000, function()
      for _, x in ipairs(vim.diagnostic.get(buf)) do
        if x.lnum == 8 then return false end
      end
      return true
    end, 20)
    check(gone, 'the diagnostic stayed after the fix: ' .. vim.inspect(vim.diagnostic.get(buf)))
  end

  call('stop')
  vim.wait(10000, function() return call('is_stopped') end, 20)
end

local ok, err = pcall(run)
if not ok then table.insert(failures, 'error: ' .. tostring(err)) end
if #failures > 0 then
  io.stderr:write('FAIL\n  ' .. table.concat(failures, '\n  ') .. '\n')
  vim.cmd('cquit!')
end
io.stdout:write('ok\n')
vim.cmd('qall!')
