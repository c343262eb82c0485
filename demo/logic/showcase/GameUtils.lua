-- Small helpers shared by the other modules.
GameUtils = {}

function GameUtils.describe(t)
  local keys = {}
  for k in pairs(t) do keys[#keys + 1] = tostring(k) end
  table.sort(keys)
  return table.concat(keys, ",")
end

function GameUtils.log(text)
  LogUtil.Log("showcase: " .. text)
end

-- The globals a piece of the scene needs that this build of the app does not bind, as a
-- text ("" when all are there).
function GameUtils.missing(...)
  local absent = {}
  for _, name in ipairs({ ... }) do
    if _G[name] == nil then absent[#absent + 1] = name end
  end
  return table.concat(absent, ", ")
end

-- Builds one piece of the scene: `build` runs only when the app binds every name in `needs`,
-- and a piece that fails is left out with its reason; the rest of the scene goes on.
-- Answers whether the piece was built.
function GameUtils.piece(name, needs, build)
  local absent = GameUtils.missing(table.unpack(needs))
  if absent ~= "" then
    GameUtils.log(name .. " skipped: this app has no " .. absent)
    return false
  end
  local ok, err = pcall(build)
  if not ok then
    GameUtils.log(name .. " skipped: " .. tostring(err))
    return false
  end
  GameUtils.log(name .. " ready")
  return true
end

-- An object template instantiated under `parent` (a transform or nil), renamed when asked.
function GameUtils.spawn(template, parent, name)
  local go = GameObject.Instantiate(template, parent)
  if go == nil then error("no object template " .. template, 2) end
  if name then go.name = name end
  return go
end

function GameUtils.vector(x, y, z)
  return { x = x, y = y, z = z }
end

-- "1234.5" for 1234.4567: powers are shown to one decimal.
function GameUtils.decimal(value)
  return string.format("%.1f", value)
end
