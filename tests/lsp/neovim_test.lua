-- Runs after the documented setup (docs/tools.md) was loaded as init.lua: opens scripts of
-- two games as a writer would and checks what the setup promises. The Shift_JIS game's
-- scripts open as cp932 and get one server rooted at the game (two folders up from
-- nothing but vorn.toml and bltin.def); an edit after double-byte text brings its
-- diagnostic to the right column; definition and completion answer; a quick fix made by
-- Neovim's own workspace edit mends a misspelt built-in; the UTF-8 game opens
-- as UTF-8 and gets a server of its own with no complaint about its text. Exits 0 when
-- every check holds, 1 otherwise (the reasons on stderr). Neovim 0.7 and later.
local env = vim.env
local failures = {}

local function check(cond, what)
  if not cond then table.insert(failures, what) end
  return cond
end

-- Every publication of diagnostics, by URI, as the client got it.
local published = {}
local default_handler = vim.lsp.handlers['textDocument/publishDiagnostics']
vim.lsp.handlers['textDocument/publishDiagnostics'] = function(err, result, ctx, config)
  if result then published[result.uri] = result.diagnostics end
  return default_handler(err, result, ctx, config)
end

local function clients_of(buf)
  if vim.lsp.get_clients then return vim.lsp.get_clients({ bufnr = buf }) end  -- 0.10 and later
  return vim.tbl_values(vim.lsp.buf_get_clients(buf))
end

local function all_clients()
  if vim.lsp.get_clients then return vim.lsp.get_clients({ name = 'vorn' }) end
  return vim.tbl_filter(function(c) return c.name == 'vorn' end, vim.lsp.get_active_clients())
end

-- A client's methods take the client itself from 0.11 on.
local function call(client, name, ...)
  if vim.fn.has('nvim-0.11') == 1 then return client[name](client, ...) end
  return client[name](...)
end

-- Opens a script; returns its buffer, URI and client once the server has checked it.
local function open(path, encoding, root)
  vim.cmd('edit ' .. vim.fn.fnameescape(path))
  local buf = vim.api.nvim_get_current_buf()
  local uri = vim.uri_from_bufnr(buf)
  check(vim.bo[buf].filetype == 'vorn', path .. ': filetype ' .. vim.bo[buf].filetype)
  check(vim.bo[buf].fileencoding == encoding, path .. ': read as ' .. vim.bo[buf].fileencoding)
  local checked = vim.wait(60000, function() return published[uri] ~= nil end, 20)
  if not check(checked, path .. ': no diagnostics arrived') then return nil end
  local clients = clients_of(buf)
  if not check(#clients == 1, path .. ': ' .. #clients .. ' clients attached') then return nil end
  check(clients[1].config.root_dir == root, path .. ': root ' .. tostring(clients[1].config.root_dir))
  return buf, uri, clients[1]
end

local function run()
  local sjis, utf8 = env.VORN_SJIS_ROOT, env.VORN_UTF8_ROOT
  local buf, uri, client = open(sjis .. '/scenes/opening.src', 'cp932', sjis)
  if not buf then return end
  check(#published[uri] == 0, 'the game as shipped has diagnostics: ' .. vim.inspect(published[uri]))

  -- The line of the foghorn holds double-byte text: an unknown call after it, a call of a
  -- new function below it, and that function at the end (one change, so that no check
  -- sees half of it). Lines are counted from 0 below, as the protocol counts them.
  local lines = vim.api.nvim_buf_get_lines(buf, 0, -1, true)
  local fog
  for i, line in ipairs(lines) do
    if line:find('汽笛', 1, true) then fog = i - 1 end
  end
  local fog_text = lines[fog + 1]
  local greet = #lines + 1  -- where greet() will be defined
  local edited = { fog_text .. ' nothere();', '    greet();' }
  vim.list_extend(edited, lines, fog + 2)
  local misspelt = '    println("「やあ」{k}"); wiat(1);'
  vim.list_extend(edited, { 'greet() {', misspelt, '}' })
  vim.api.nvim_buf_set_lines(buf, fog, -1, true, edited)

  local got = vim.wait(60000, function() return #vim.diagnostic.get(buf) > 0 end, 20)
  if not check(got, 'no diagnostic after the edit') then return end
  local ds = vim.diagnostic.get(buf)
  check(#ds == 2, 'diagnostics: ' .. vim.inspect(ds))
  local d = ds[1].lnum == fog and ds[1] or ds[2]
  check(d.lnum == fog, 'diagnostic on line ' .. d.lnum .. ', not ' .. fog)
  -- Neovim counts columns in bytes of its UTF-8 buffer; the server in UTF-16 units, the
  -- compiler in Shift_JIS bytes: all three differ after the Japanese text.
  check(d.col == #fog_text + 1, 'diagnostic at column ' .. d.col .. ', not ' .. (#fog_text + 1))
  check(d.message:find('"nothere" function not defined', 1, true), 'diagnostic says: ' .. d.message)
  check(d.severity == vim.diagnostic.severity.ERROR, 'diagnostic severity ' .. tostring(d.severity))

  local function ask(method, line, character)
    local params = { textDocument = { uri = uri }, position = { line = line, character = character } }
    local res, err = call(client, 'request_sync', method, params, 30000, buf)
    if not check(res and not res.err, method .. ' failed: ' .. vim.inspect(err or (res and res.err))) then return nil end
    return res.result
  end
  local function location(result)  -- a location, or the first of a list
    return type(result) == 'table' and result[1] or result
  end
  local function labels_at(line, character)
    local result = ask('textDocument/completion', line, character) or {}
    local labels = {}
    for _, item in ipairs(result.items or result) do labels[item.label] = item end
    return labels
  end

  -- The new call leads to its function; a built-in to its line in the game's bltin.def.
  local def = location(ask('textDocument/definition', fog + 1, 6))
  if check(def and def.range, 'no definition of greet: ' .. vim.inspect(def)) then
    check(def.uri == uri and def.range.start.line == greet, 'greet defined at ' .. vim.inspect(def))
  end
  local flag_line = fog + 2
  local flag_get = vim.api.nvim_buf_get_lines(buf, flag_line, flag_line + 1, true)[1]:find('flag_get', 1, true)
  def = location(ask('textDocument/definition', flag_line, flag_get))
  if check(def and def.uri, 'no definition of a built-in') then
    check(def.uri == vim.uri_from_fname(sjis .. '/bltin.def') and def.range.start.line == 7,
      'flag_get defined at ' .. vim.inspect(def))
  end

  -- At the start of a statement: the game's built-ins, its functions, keywords.
  local labels = labels_at(fog + 1, 4)
  check(labels.greet, 'no script function among the completions')
  check(labels.flag_get and labels.flag_get.detail == 'flag_get(v)  #7',
    'built-in completion: ' .. vim.inspect(labels.flag_get))
  check(labels['while'], 'no keyword among the completions')
  -- Inside a string right after "{", past the double-byte text: the tags.
  local brace = 0  -- UTF-16 units up to and with the "{"
  for _, c in ipairs(vim.fn.str2list(fog_text:sub(1, fog_text:find('{k}', 1, true)))) do
    brace = brace + (c > 0xFFFF and 2 or 1)
  end
  labels = labels_at(fog, brace)
  check(labels.nl and labels.c3 and not labels.greet, 'tag completion: ' .. vim.inspect(vim.tbl_keys(labels)))

  -- The quick fix for the misspelt built-in after double-byte text, applied by Neovim's own
  -- workspace edit: the line mended, and its diagnostic gone once the server has checked it.
  local units = 0  -- UTF-16 units before "wiat"
  for _, c in ipairs(vim.fn.str2list(misspelt:sub(1, misspelt:find('wiat', 1, true) - 1))) do
    units = units + (c > 0xFFFF and 2 or 1)
  end
  local at = { line = greet + 1, character = units + 1 }
  local res, err = call(client, 'request_sync', 'textDocument/codeAction',
    { textDocument = { uri = uri }, range = { start = at, ['end'] = at }, context = { diagnostics = {} } }, 30000, buf)
  local actions = res and res.result
  if check(actions and #actions == 1, 'code actions: ' .. vim.inspect(err or res)) then
    local a = actions[1]
    check(a.title == 'did you mean "wait"?' and a.isPreferred and a.kind == 'quickfix', 'code action: ' .. vim.inspect(a))
    vim.lsp.util.apply_workspace_edit(a.edit, client.offset_encoding or 'utf-16')
    local text = vim.api.nvim_buf_get_lines(buf, greet + 1, greet + 2, true)[1]
    check(text == misspelt:gsub('wiat', 'wait'), 'the line after the fix: ' .. text)
    local gone = vim.wait(60000, function()
      for _, x in ipairs(vim.diagnostic.get(buf)) do
        if x.lnum == greet + 1 then return false end
      end
      return true
    end, 20)
    check(gone, 'the diagnostic stayed after the fix: ' .. vim.inspect(vim.diagnostic.get(buf)))
  end

  -- Another script of the same game: the same server.
  local buf2, _, client2 = open(sjis .. '/scenes/market.src', 'cp932', sjis)
  if buf2 then check(client2.id == client.id, 'a second server for the same game') end

  -- The UTF-8 game: read as UTF-8, a server of its own, and no warning that the text is
  -- UTF-8 (the server found vorn.toml's encoding).
  local buf3, uri3, client3 = open(utf8 .. '/opening.src', 'utf-8', utf8)
  if buf3 then
    check(client3.id ~= client.id, 'the UTF-8 game shares the Shift_JIS game\'s server')
    check(#published[uri3] == 0, 'the UTF-8 game has diagnostics: ' .. vim.inspect(published[uri3]))
  end
  check(#all_clients() == 2, #all_clients() .. ' servers for two games')

  for _, c in ipairs(all_clients()) do call(c, 'stop') end
  vim.wait(10000, function() return #all_clients() == 0 end, 20)
end

local ok, err = pcall(run)
if not ok then table.insert(failures, 'error: ' .. tostring(err)) end
if #failures > 0 then
  io.stderr:write('FAIL\n  ' .. table.concat(failures, '\n  ') .. '\n')
  vim.cmd('cquit!')
end
io.stdout:write('ok\n')
vim.cmd('qall!')
