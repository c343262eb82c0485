-- The set "kestrel.ui": loop grids with Lua item callbacks, widgets, tweens, sound and
-- trigger slots.

-- A 300 x 300 scroll view on a canvas, its content anchored at the top left, and a pool of
-- rows from the "Row" template.
local function scrollView(rows)
  local canvas = GameObject.CreateUI("Canvas")
  canvas:AddComponent("Canvas")
  local view = GameObject.CreateUI("View", canvas.transform)
  view.transform.sizeDelta = {x = 300, y = 300}
  local scroll = view:AddComponent("ScrollRect", {horizontal = false})
  view:AddComponent("ViewportClip")
  local content = GameObject.CreateUI("Content", view.transform).transform
  content.sizeDelta = {x = 300, y = 300}
  content.anchorMin, content.anchorMax, content.pivot = {x = 0, y = 1}, {x = 0, y = 1}, {x = 0, y = 1}
  content.anchoredPosition = {x = 0, y = 0}
  scroll:SetContent(content)
  return canvas, content, scroll
end

local function label(row, name)
  return row:FindChild(name):GetComponent("Text")
end

test("a loop grid binds its rows through a Lua callback as it scrolls", function()
  local before = Test.liveCallbacks()
  local canvas, content = scrollView()
  local grid = content.gameObject:AddComponent("LoopGridEx", {ConstraintCount = 1, arrangeType = 1})
  local shown = {}
  grid.onInitializeItem = function(row, wrap, index)
    shown[index] = row
    label(row, "Name"):SetText("hero " .. index)
  end
  expectEq(Test.liveCallbacks(), before + 1, "the callback is held")
  expectEq(type(grid.onInitializeItem), "function", "and reads back as the same function")
  for i = 1, 5 do GameObject.Instantiate("Row", content) end
  grid.Length = 100
  grid:RePosition()
  Test.runFrame()
  expectEq(label(shown[0], "Name").text, "hero 0")
  content.anchoredPosition = {x = 0, y = 250}
  Test.runFrame()
  expectTrue(shown[3] ~= nil, "row 3 came into view")
  expectEq(label(shown[3], "Name").text, "hero 3")
  grid.onInitializeItem = function() end
  expectEq(Test.liveCallbacks(), before + 1, "a replaced callback is released")
  GameObject.Destroy(canvas)
  Test.runFrame()
  expectEq(Test.liveCallbacks(), before, "released with the grid")
end)

test("an error in a grid callback is logged and the grid goes on", function()
  local canvas, content = scrollView()
  local grid = content.gameObject:AddComponent("LoopGridEx", {ConstraintCount = 1, arrangeType = 1})
  local calls = 0
  grid.onInitializeItem = function(row, wrap, index)
    calls = calls + 1
    if index == 1 then error("no hero 1") end
  end
  for i = 1, 5 do GameObject.Instantiate("Row", content) end
  grid.Length = 10
  Test.clearLog()
  grid:RePosition()
  expectTrue(Test.logged("code error in LoopGridEx.onInitializeItem"), "the error line")
  expectTrue(Test.logged("no hero 1"), "with the message")
  expectTrue(calls >= 3, "the other rows were bound too")
  -- A callback that drops itself from its field and then fails.
  grid.onInitializeItem = function()
    grid.onInitializeItem = nil
    error("dropped")
  end
  Test.clearLog()
  grid:ForceUpdateData()
  expectTrue(Test.logged("dropped"), "the error of a callback that let itself go")
  expectEq(grid.onInitializeItem, nil)
  expectError(function() grid.onInitializeItem = 5 end, "'LoopGridEx.onInitializeItem'", "function expected, got number")
  expectError(function() grid.arrangeType = 2 end, "not one of 0 to 1")
  GameObject.Destroy(canvas)
  Test.runFrame()
end)

test("a scroll view goes on after its content is destroyed before it", function()
  local canvas, content, scroll = scrollView()
  Test.runFrame()
  GameObject.Destroy(content.gameObject)
  Test.runFrame()
  Test.runFrame() -- the scroll view runs without the content it was given
  expectTrue(scroll:IsAlive())
  GameObject.Destroy(canvas)
  Test.runFrame()
end)

test("a custom loop grid shows and resets cells through Lua", function()
  local before = Test.liveCallbacks()
  local canvas, content, scroll = scrollView()
  content.sizeDelta = {x = 300, y = 3000}
  local grid = scroll.gameObject:AddComponent("LoopCustomGridEx", {arrangeType = 1, mRTrans = content})
  for i = 1, 5 do
    local row = GameObject.Instantiate("Row", content)
    row.transform.anchorMin, row.transform.anchorMax = {x = 0, y = 1}, {x = 0, y = 1}
    row.transform.pivot = {x = 0, y = 1}
  end
  local events = {}
  grid.onInitItem = function(row, wrap, index) events[#events + 1] = "init " .. index end
  grid.onResetItem = function(row, wrap, index) events[#events + 1] = "reset " .. index end
  expectEq(Test.liveCallbacks(), before + 2)
  for i = 1, 10 do grid:AddLoopCustomGridItem({x = 300, y = 100}, true) end
  expectEq(grid.Count, 10)
  grid:WrapContent()
  Test.runFrame() -- the scroll view takes its first position
  content.anchoredPosition = {x = 0, y = 450}
  Test.runFrame()
  local joined = table.concat(events, ",")
  expectTrue(joined:find("init 0", 1, true), "cell 0 shown: " .. joined)
  expectTrue(joined:find("reset 0", 1, true), "cell 0 reset after scrolling: " .. joined)
  GameObject.Destroy(canvas)
  Test.runFrame()
  expectEq(Test.liveCallbacks(), before)
end)

test("radar values, hollow-out target and the tweens with their completion callbacks", function()
  local before = Test.liveCallbacks()
  local canvas = GameObject.CreateUI("Canvas")
  canvas:AddComponent("Canvas")
  local radar = GameObject.CreateUI("Radar", canvas.transform):AddComponent("UIRadar")
  radar:UpdateData({r = 1, g = 0, b = 0}, {x = 10, y = 20, z = 30, w = 40})
  expectEq(radar.mPoints.w, 40)
  expectEq(#radar.mVertices, 9)
  local button = GameObject.CreateUI("Button", canvas.transform)
  button.transform.sizeDelta = {x = 100, y = 50}
  local mask = GameObject.CreateUI("Mask", canvas.transform):AddComponent("HollowOutImage")
  mask:UpdateTargetBounds(button.transform)
  expectEq(mask.target, button.transform)
  expectNear(mask.targetBoundsMax.x - mask.targetBoundsMin.x, 100, "hole width")

  local scaler = GameObject.CreateUI("Scaler", canvas.transform)
  scaler:SetActive(false) -- authored values go in before the tween wakes
  local ended = 0
  local tween = scaler:AddComponent("UITweenScale", {from = {x = 1, y = 1, z = 1}, to = {x = 2, y = 2, z = 2},
                                                     duration = 0.05, mCompleteCallback = function() ended = ended + 1 end})
  scaler:SetActive(true)
  local mover = GameObject.CreateUI("Mover", canvas.transform)
  local move = mover:AddComponent("UITweenPosition", {AutoPlay = false, duration = 0.05, easeType = 5})
  move:Move({x = 30, y = 0, z = 0})
  expectEq(Test.liveCallbacks(), before + 1)
  for i = 1, 10 do Test.runFrame() end
  expectEq(ended, 1, "completion called once")
  expectNear(scaler.transform.localScale.x, 2, "scaled")
  expectNear(mover.transform.anchoredPosition.x, 30, "moved")
  expectError(function() tween.easeType = 99 end, "not one of 0 to 18")
  GameObject.Destroy(button)
  Test.runFrame()
  expectEq(mask.target, nil, "the target's handle reads nil once it is gone")
  GameObject.Destroy(canvas)
  Test.runFrame()
  expectEq(Test.liveCallbacks(), before)
end)

test("a click reaches the listener's Lua callback with its object", function()
  local before = Test.liveCallbacks()
  local canvas = GameObject.CreateUI("Canvas")
  canvas:AddComponent("Canvas")
  local button = GameObject.CreateUI("Ok", canvas.transform)
  button.transform.sizeDelta = {x = 200, y = 100}
  button:AddComponent("Image")
  local clicked = {}
  local listener = UIEvtListener.Get(button)
  expectEq(UIEvtListener.Get(button), listener, "one listener per object")
  listener.onClick = function(go) clicked[#clicked + 1] = go.name end
  Test.click(540, 1170)
  Test.click(900, 100) -- outside the button
  expectEq(table.concat(clicked, ","), "Ok")
  GameObject.Destroy(canvas)
  Test.runFrame()
  expectEq(Test.liveCallbacks(), before)
end)

test("sound and trigger slots call Lua and let go when replaced", function()
  local before = Test.liveCallbacks()
  local heard = {}
  UISoundCallback.RegCallback(function(name) heard[#heard + 1] = "ui " .. name end)
  AnimatorSoundCallback.RegCallback(function(name, go) heard[#heard + 1] = "anim " .. name .. " " .. go.name end)
  RegionColliderCallback.RegCallback(function(index) heard[#heard + 1] = "enter " .. index end,
                                     function() heard[#heard + 1] = "exit" end)
  expectEq(Test.liveCallbacks(), before + 4)
  local go = GameObject.Create("Hero")
  UISoundCallback.PlaySound("click")
  AnimatorSoundCallback.PlaySound("step", go)
  RegionColliderCallback.OnRegionEnter(7)
  RegionColliderCallback.OnRegionExit()
  expectEq(table.concat(heard, ","), "ui click,anim step Hero,enter 7,exit")
  local button = GameObject.CreateUI("Button")
  local sound = button:AddComponent("UIPlaySound", {audioName = "ok"})
  sound:Play()
  expectEq(heard[#heard], "ui ok")
  AnimatorSoundCallback.RegCallback(nil)
  expectEq(Test.liveCallbacks(), before + 3, "an emptied slot lets go")
  expectError(function() RegionColliderCallback.OnRegionEnter(-1) end, "integer out of range")
  -- UISoundCallback and the region slots stay filled: the runtime's end empties them.
  GameObject.Destroy(go)
  GameObject.Destroy(button)
  Test.runFrame()
end)
