-- The set "kestrel.ui", its controls: toggles, sliders and dropdowns with their sound hooks,
-- the sprite index, the press scale, the selection callback, and the scene data components.

-- Sounds the hooks send through the UI sound slot, in order.
local function listenSounds()
  local heard = {}
  UISoundCallback.RegCallback(function(name) heard[#heard + 1] = name end)
  return heard
end

test("toggle, slider and dropdown sound hooks send their names as the value changes", function()
  local heard = listenSounds()
  local go = GameObject.CreateUI("Controls")
  local toggle = go:AddComponent("Toggle")
  local sound = go:AddComponent("ToggleSound", {toggleAudioName = "on", untoggleAudioName = "off"})
  toggle.isOn = false
  toggle.isOn = true
  sound:SetPlaySound(false)
  toggle.isOn = false  -- silenced, once
  toggle.isOn = true

  local sliderGo = GameObject.CreateUI("Slider")
  local slider = sliderGo:AddComponent("Slider")
  sliderGo:AddComponent("SliderSound", {incAudioName = "up", decAudioName = "down"})
  slider.value = 0.5
  slider.value = 0.25

  local dropGo = GameObject.CreateUI("Dropdown")
  local dropdown = dropGo:AddComponent("Dropdown")
  dropdown:AddOptions({"Low", "Mid", "High"})
  dropGo:AddComponent("DropdownSound", {chooseAudioName = "choose"})
  expectEq(dropdown.optionCount, 3)
  dropdown.value = 2
  expectEq(dropdown.value, 2)

  expectEq(table.concat(heard, " "), "off on on up down choose")
  UISoundCallback.RegCallback(nil)
  for _, o in ipairs({go, sliderGo, dropGo}) do GameObject.Destroy(o) end
  Test.runFrame()
end)

test("a control's Lua listener hears each change and is released with the control", function()
  local before = Test.liveCallbacks()
  local go = GameObject.CreateUI("Toggle")
  local toggle = go:AddComponent("Toggle")
  local seen = {}
  local id = toggle:AddListener(function(on) seen[#seen + 1] = tostring(on) end)
  toggle.isOn = false
  toggle:SetIsOnWithoutNotify(true)
  toggle.isOn = false
  expectEq(table.concat(seen, ","), "false,false", "the silent change is not heard")
  toggle:RemoveListener(id)
  toggle.isOn = true
  expectEq(#seen, 2, "a removed listener hears nothing more")
  expectEq(Test.liveCallbacks(), before, "a removed listener is released")
  toggle:AddListener(function() end)
  expectError(function() toggle:AddListener(nil) end, "a listener must be a function")
  expectError(function() toggle:AddListener("f") end, "function expected")
  GameObject.Destroy(go)
  Test.runFrame()
  expectEq(Test.liveCallbacks(), before, "released with the toggle")
end)

test("the selection callback carries plain values and objects, and refuses tables", function()
  local before = Test.liveCallbacks()
  local go = GameObject.CreateUI("Item")
  local item = go:AddComponent("ISelectItem")
  local got = {}
  item.onSelectItem = function(v) got[#got + 1] = v end
  for _, v in ipairs({7, 2.5, "hero 7", true}) do item:SelectItem(v) end
  item:SelectItem(go)
  item:SelectItem(nil)
  expectEq(got[1], 7)
  expectEq(math.type(got[1]), "integer")
  expectEq(got[2], 2.5)
  expectEq(got[3], "hero 7")
  expectEq(got[4], true)
  expectEq(got[5], go, "the same object comes back")
  expectEq(#got, 5, "nil arrives as nil")
  expectError(function() item:SelectItem({}) end, "ISelectItem.SelectItem", "nil, boolean, number, string or object")
  expectError(function() item:SelectItem(print) end, "got function")
  GameObject.Destroy(go)
  Test.runFrame()
  expectEq(Test.liveCallbacks(), before)
end)

test("sprite index, press scale and repeat-click guard take their fields", function()
  local go = GameObject.CreateUI("Button")
  go:AddComponent("Image")
  local index = go:AddComponent("UISpriteIndex")
  expectEq(index.SpriteCount, 0)
  index.SpriteIndex = 3  -- no table: remembered, nothing shown
  expectEq(index.SpriteIndex, 3)
  index:SetSpriteName("star")
  expectError(function() index.SpriteIndex = "3" end, "integer expected")
  local scale = go:AddComponent("UIButtonScale", {pressed = {x = 0.9, y = 0.9, z = 1}, duration = 0})
  expectNear(scale.pressed.x, 0.9)
  go:AddComponent("Button")
  local guard = go:AddComponent("ButtonContinuousClick", {ContinuousClickTime = 2})
  expectEq(guard.ContinuousClickTime, 2)
  expectEq(guard.mButton, go:GetComponent("Button"), "the guard found its button")
  expectError(function() guard.mButton = go end, "no settable field")
  GameObject.Destroy(go)
  Test.runFrame()
end)

test("scene data components hold their records as tables", function()
  local go = GameObject.Create("SceneData")
  local data = go:AddComponent("CommonTemplateComponent")
  data.TemplateInstanceClientDatas = {
    {name = "Badge", path = "Canvas/Badge", items = {{fileId = 12, type = 4, valueStr = "star"},
                                                     {type = 9, x = 0, y = 0, z = 0.7, w = 0.7}}},
  }
  local read = data.TemplateInstanceClientDatas
  expectEq(read[1].name, "Badge")
  expectEq(read[1].items[1].valueStr, "star")
  expectEq(read[1].items[1].fileId, 12)
  expectNear(read[1].items[2].w, 0.7)
  expectEq(read[1].isCustomInstanceItem, false, "a field left out keeps its default")
  for _, bad in ipairs({{items = {{type = 18}}}, {items = {{fileId = -1}}}, {name = 7}}) do
    expectError(function() data.TemplateInstanceClientDatas = {bad} end,
                "CommonTemplateComponent.TemplateInstanceClientDatas", "element 1")
  end
  expectEq(data.TemplateInstanceClientDatas[1].name, "Badge", "a refused value changes nothing")

  local atlas = go:AddComponent("AtlasInfoAsset", {folder_infos = {{key = "icons", names = {"a", "b"}}},
                                                   bigbg_infos = {{name = "sky"}}})
  expectEq(atlas.folder_infos[1].names[2], "b")
  expectEq(atlas.bigbg_infos[1].name, "sky")
  local terrain = go:AddComponent("TerrainParam")
  expectEq(terrain.detailObjectDensity, 1)
  terrain.detailObjectDensity = 0.5
  expectEq(terrain.detailObjectDensity, 0.5)

  local audio = go:AddComponent("AudioSettings", {TransitionTime = 0.5, OutputBusMessages = {
    {maxCount = 3, soundOutputBusType = 5, commonAudioClipName = "click"}}})
  expectEq(audio.OutputBusMessages[1].soundOutputBusType, 5)
  expectEq(audio.OutputBusMessages[1].discardNew, false)
  expectError(function() audio.OutputBusMessages = {{soundOutputBusType = 10}} end,
              "AudioSettings.OutputBusMessages", "element 1")
  GameObject.Destroy(go)
  Test.runFrame()
end)
