local co = coroutine.wrap(function() while true do coroutine.yield(GlobalUtil.GAME_ID()) end end)
for i = 1, 10 do co() end
local x = string.rep("ab", 1000)
return load("return " .. "1 + 1")()
