-- Small helpers shared by the other modules, and the showcase's settings panel.
GameUtils = {}

function GameUtils.describe(t)
  local keys = {}
  for k in pairs(t) do keys[#keys + 1] = tostring(k) end
  table.sort(keys)
  return table.concat(keys, ",")
end

-- The settings panel: three quality buttons at the top right and a line at the top left
-- saying what the chosen quality switched, both on screen-fitting anchors, so that a notch
-- moves them down out of its way. The choice is stored (QualityMgr.SetQuality saves it) and
-- is the one the next start applies. During a run the panel steps through the three
-- qualities by itself, and the platform's screenshot takes a picture of each.
SettingsPanel = {}

local kNames = { [0] = "Low", [1] = "Mid", [2] = "High" }
-- When the panel switches to each quality by itself (seconds of the game), and how long
-- after a switch its picture is taken, so that the frame shows the change.
local kSteps = { { at = 1.2, quality = 0 }, { at = 2.0, quality = 1 }, { at = 2.8, quality = 2 } }
local kPictureAfter = 0.3

local panel = {}

local function say(text)
  LogUtil.Log("settings: " .. text)
end

local function box(name, parent, x, y, w, h, color)
  local go = GameObject.CreateUI(name, parent)
  local rt = go.transform
  rt.sizeDelta = { x = w, y = h }
  rt.anchoredPosition = { x = x, y = y }
  if color then go:AddComponent("Image").color = color end
  return go
end

local function text(parent, value, size)
  local t = box("Label", parent.transform, 0, 0, parent.transform.sizeDelta.x,
                parent.transform.sizeDelta.y):AddComponent("Text")
  t.fontSize = size
  t.text = value
  return t
end

-- An element pinned to a corner of the canvas; the anchor component lays it out there
-- (it places the element at its anchor, below the notch for the top row).
local function pinned(name, parent, corner, w, h, anchor)
  local go = box(name, parent, 0, 0, w, h, { r = 0.1, g = 0.12, b = 0.18, a = 0.85 })
  local rt = go.transform
  rt.anchorMin, rt.anchorMax, rt.pivot = corner, corner, corner
  go:AddComponent(anchor)
  return go
end

-- What a quality shows beyond the manager's own switches: the decoration layers (the bolt
-- and its posts and the fog from mid on), the grass from mid on, the lake's reflection at
-- high only.
local function applyDetail(quality)
  local terrain = GameObject.Find("Terrain")
  local renderer = terrain and terrain:GetComponent("TerrainRuntimeRenderer")
  if renderer then renderer.detailVisible = quality >= 1 end
  local water = GameObject.Find("Water")
  local reflection = water and water:GetComponent("PlannarReflection")
  if reflection then reflection.mReflectStrength = quality >= 2 and 0.6 or 0 end
  if not panel.lod then
    local layer = {}
    for _, name in ipairs({ "Bolt", "Bolt Post 1", "Bolt Post 2", "Height Fog" }) do
      local go = GameObject.Find(name)
      if go then layer[#layer + 1] = go end
    end
    if #layer > 0 then
      panel.lod = GameObject.Create("Quality Layers"):AddComponent("SceneObjectLod",
                                                                   { MidObject = layer })
    end
  end
  SceneEffectLodMgr.CheckScenceObjectLod()
  return renderer ~= nil, reflection ~= nil
end

function SettingsPanel.Select(quality)
  QualityMgr.SetQuality(quality)
  QualityMgr.UpdateQualitySetting()
  local grass, reflection = applyDetail(quality)
  local info = QualityMgr.CurrentQualityInfo()
  local fxaa = FXAAFeature and FXAAFeature.EnableFXAA
  local line = string.format("%s: FXAA %s, bloom %s, vignette %s, grass %s, reflection %s",
    kNames[quality], fxaa and "on" or "off",
    info and info.mBloom == 1 and "on" or "off", info and info.mVignette == 1 and "on" or "off",
    grass and (quality >= 1 and "on" or "off") or "-",
    reflection and (quality >= 2 and "on" or "off") or "-")
  say("quality " .. quality .. " " .. line .. ", resolution target " ..
      QualityMgr.ScreenHeightOf(quality) .. " px")
  if panel.status then panel.status.text = "Quality " .. line end
  for q, button in pairs(panel.buttons or {}) do
    button:GetComponent("Image").color = q == quality and { r = 0.98, g = 0.8, b = 0.3, a = 1 }
                                         or { r = 0.35, g = 0.4, b = 0.5, a = 1 }
  end
end

local function build()
  local canvas = GameObject.Find("Canvas")
  if canvas == nil then error("no canvas", 0) end
  local bar = pinned("Settings", canvas.transform, { x = 1, y = 1 }, 330, 70, "S_RT")
  panel.buttons = {}
  for q = 0, 2 do
    local button = box(kNames[q], bar.transform, -110 + q * 110, 0, 100, 54,
                       { r = 0.35, g = 0.4, b = 0.5, a = 1 })
    text(button, kNames[q], 24)
    UIEvtListener.Get(button).onClick = function() SettingsPanel.Select(q) end
    panel.buttons[q] = button
  end
  -- Bottom left, clear of the hero list, which the notch does not move.
  local status = pinned("Quality Status", canvas.transform, { x = 0, y = 0 }, 500, 40, "S_LB")
  panel.status = text(status, "", 16)
  say("panel on the anchors S_RT and S_LB; notch " .. tostring(SDEFINE.GetNotch()) ..
      ", offset " .. SDEFINE.OFFSET .. " px, top row at y " .. bar.transform.anchoredPosition.y)
end

function SettingsPanel.Init()
  local needs = { "QualityMgr", "SDEFINE", "SceneEffectLodMgr", "UIEvtListener" }
  for _, name in ipairs(needs) do
    if _G[name] == nil then
      say("panel skipped: this app has no " .. name)
      return
    end
  end
  if not QualityMgr.IsReady() then
    say("panel skipped: no quality manager")
    return
  end
  local ok, err = pcall(build)
  if not ok then
    say("panel skipped: " .. tostring(err))
    return
  end
  panel.ready = true
  panel.clock = 0
  panel.step = 1
  panel.stored = QualityMgr.GetQuality()
  say("stored quality " .. panel.stored .. " (" .. (kNames[panel.stored] or "none") .. ")")
end

function SettingsPanel.OnUpdate()
  if not panel.ready then return end
  panel.clock = panel.clock + Engine.deltaTime()
  if panel.applied == nil and panel.clock > 0.6 then
    -- The world is there now: show what the stored choice keeps.
    panel.applied = true
    if kNames[panel.stored] then SettingsPanel.Select(panel.stored) end
  end
  local step = kSteps[panel.step]
  if step and panel.clock >= step.at then
    SettingsPanel.Select(step.quality)
    panel.pictureAt = panel.clock + kPictureAfter
    panel.picture = "quality-" .. step.quality
    panel.step = panel.step + 1
  end
  if panel.pictureAt and panel.clock >= panel.pictureAt then
    if Screenshot then Screenshot.Capture(panel.picture) end
    if Screenshot and SDEFINE.GetNotch() and panel.picture == "quality-2" then
      Screenshot.Capture("notch")
    end
    panel.pictureAt = nil
  end
end
