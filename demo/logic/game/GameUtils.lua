-- Small helpers shared by the other modules.
GameUtils = {}

function GameUtils.describe(t)
  local keys = {}
  for k in pairs(t) do keys[#keys + 1] = tostring(k) end
  table.sort(keys)
  return table.concat(keys, ",")
end
