local t = Json.decode('{"a": [1, 2.5, "x", null, true], "b": {"c": {}}}')
local s = Json.encode(t)
local r = setmetatable({}, {__tostring = function() error("no") end})
print(pcall(print, r))
print(pcall(LogUtil.Log, r))
return s
