-- Static game data: the hero table, a tiny binary XML document in the signed data package
-- "table$heroes$bytes.ab" of the installed resources. Rows are read when first asked for,
-- so a table of ten thousand heroes costs one load and the rows on screen.
GameTable = {
  heroes = {},  -- one node per hero, in table order
  package = "table$heroes$bytes.ab",
}

local rows = {}  -- hero number -> the row as a Lua table, once read

-- Loads the table; answers the number of heroes, or nil and why.
function GameTable.Load()
  if AssetPackage == nil or TbXml == nil or HotfixMgr == nil then
    return nil, "no data bindings"
  end
  local path = HotfixMgr.LocalResRootPath() .. "/" .. GameTable.package
  local package, why = AssetPackage.open(path)
  if package == nil then return nil, why end
  local bytes = package:loadText("Heroes")
  package:unload()
  if bytes == nil then return nil, "no Heroes in " .. GameTable.package end
  local doc, err = TbXml.Load(bytes)
  if doc == nil then return nil, err end
  GameTable.doc = doc
  GameTable.heroes = doc:GetNodes("heroes/hero")
  rows = {}
  return #GameTable.heroes
end

-- Hero number `i` (from 1): id, name, level, the four radar readings, the power formula and
-- its value by the expression evaluator (nil when the formula does not read).
function GameTable.Hero(i)
  local row = rows[i]
  if row then return row end
  local node = GameTable.heroes[i]
  if node == nil then return nil end
  row = {
    id = node:GetIntValue("id"),
    name = node:GetStringValue("name"),
    level = node:GetIntValue("level"),
    radar = {
      x = node:GetIntValue("attack"),
      y = node:GetIntValue("defence"),
      z = node:GetIntValue("speed"),
      w = node:GetIntValue("magic"),
    },
    formula = node:GetStringValue("power"),
  }
  row.power = NBolan.TryCalucate(row.formula)
  rows[i] = row
  return row
end

-- Loaded with the module, so that the start-up report counts the heroes; a table that does
-- not load leaves the list empty and says why.
do
  local ok, count, why = pcall(GameTable.Load)
  if not ok or count == nil then GameTable.loadError = tostring(ok and why or count) end
end
