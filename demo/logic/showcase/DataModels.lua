-- The player's state as the logic keeps it, and the showcase scene that shows it: a valley
-- with a lake, fog and a lightning bolt, a walker whose path the terrain follows, and the
-- hero list with its radar chart and a tutorial mask over the start button.
DataModels = {
  frames = 0,
  paused = false,
  selected = nil,  -- hero number shown by the radar
  focus = { x = 0, y = 0, z = 0 },
}

Showcase = {}

local function log(text)
  LogUtil.Log("showcase: " .. text)
end

-- The globals a piece of the scene needs that this build of the app does not bind, as a
-- text ("" when all are there).
local function missing(names)
  local absent = {}
  for _, name in ipairs(names) do
    if _G[name] == nil then absent[#absent + 1] = name end
  end
  return table.concat(absent, ", ")
end

-- Builds one piece of the scene: `build` runs only when the app binds every name in `needs`,
-- and a piece that fails is left out with its reason; the rest of the scene goes on.
local function piece(name, needs, build)
  local absent = missing(needs)
  if absent ~= "" then
    log(name .. " skipped: this app has no " .. absent)
    return
  end
  local ok, err = pcall(build)
  log(name .. (ok and " ready" or " skipped: " .. tostring(err)))
end

-- An object template instantiated under `parent` (a transform or nil), renamed when asked.
local function spawn(template, parent, name)
  local go = GameObject.Instantiate(template, parent)
  if go == nil then error("no object template " .. template, 2) end
  if name then go.name = name end
  return go
end

local function vector(x, y, z)
  return { x = x, y = y, z = z }
end

-- Powers are shown to one decimal; "?" for a formula that does not read.
local function power(hero)
  return hero.power and string.format("%.1f", hero.power) or "?"
end

-- The walker's round: a circle about the lake, walked at `kWalkSpeed` metres a second.
local kRoundRadius = 26
local kWalkSpeed = 4
-- When the walker reaches the middle of each region, in seconds from the start.
local kRegionTimes = { 1.2, 3, 5 }
-- The heroes the list jumps to in turn, one every `kSelectEvery` seconds.
local kTour = { 1, 2026, 5000, 7777, 10000 }
local kSelectEvery = 1.5
local kRowViews = 12
local kRowHeight = 56
-- The bolt strikes again every `kStrikeEvery` seconds.
local kStrikeEvery = 2
-- The grass layers of the demo terrain: short blades to 40 m, taller tufts to 60 m.
local kGrassLayers = {
  { visible = true, distance = 40, layer = 0, layer_Density = 1, bShadowCaster = false },
  { visible = true, distance = 60, layer = 0, layer_Density = 1, bShadowCaster = false },
}

local scene = {}       -- what the pieces made, by name
local rowViews = {}    -- row view -> its three texts and background
local counts = { footsteps = 0 }
-- Where the lake lies and its level; the middle of the terrain once it is loaded.
local lake = { x = 0, z = 0, level = 0 }

-- The ground's height, 0 where there is no terrain.
local function groundAt(x, z)
  return ShowcaseGround and ShowcaseGround.HeightAt(x, z) or 0
end

-- The lowest of a grid of points over the middle half of the terrain becomes the lake.
local function findLake()
  if ShowcaseGround == nil then return end
  local minX, minZ, sizeX, sizeZ = ShowcaseGround.Bounds()
  if sizeX <= 0 or sizeZ <= 0 then return end
  local best
  for i = 0, 8 do
    for j = 0, 8 do
      local x = minX + sizeX * (0.25 + 0.5 * i / 8)
      local z = minZ + sizeZ * (0.25 + 0.5 * j / 8)
      local h = groundAt(x, z)
      if best == nil or h < best.h then best = { x = x, z = z, h = h } end
    end
  end
  lake = { x = best.x, z = best.z, level = best.h + 1.2 }
end

local function walkPoint(t)
  local angle = t * kWalkSpeed / kRoundRadius
  local x = lake.x + math.cos(angle) * kRoundRadius
  local z = lake.z + math.sin(angle) * kRoundRadius
  return vector(x, math.max(groundAt(x, z), lake.level), z)
end

-- ---- the world ------------------------------------------------------------------------

local function buildCamera()
  scene.camera = spawn("ShowcaseCamera")
end

local function buildTerrain()
  local go = GameObject.Instantiate("ShowcaseTerrain")
  if go == nil then error("the demo terrain set did not load", 0) end
  local renderer = go:GetComponent("TerrainRuntimeRenderer")
  renderer.Tile_Batch_Enable = true
  renderer.Detail_Batch_Enable = true
  findLake()
  -- Blades on the lake bed would show through the water: the grass below its level goes
  -- before the renderer starts and takes the instances in.
  if ShowcaseGround and ShowcaseGround.DropGrassBelow then
    local dropped = ShowcaseGround.DropGrassBelow(lake.level)
    if dropped then log("grass below the lake's level left out: " .. dropped .. " blades") end
  end
  go:SetActive(true)
  scene.terrain = renderer
end

-- The grass settings go in once the renderer has started: its start empties them.
local function settleGrass()
  if scene.grassSet or not scene.terrain or not scene.terrain.isInit then return end
  scene.grassSet = true
  for i, layer in ipairs(kGrassLayers) do scene.terrain:SetLayerDetail(i - 1, layer) end
  log("terrain started: " .. scene.terrain.layerDetailCount .. " grass layers")
end

local function moveFocus(focus)
  if not scene.terrain then return end
  if TerrainMeshRenderManager and TerrainMeshRenderManager.OnPositionUpdate then
    TerrainMeshRenderManager.OnPositionUpdate(focus, 0)
  else
    scene.terrain.focusPos = focus
  end
end

local function buildWater()
  local water = spawn("ShowcaseWater")
  water.transform.position = vector(lake.x, lake.level, lake.z)
  water.transform:SetLocalScale(48, 1, 48)
  scene.reflection = water:AddComponent("PlannarReflection", {
    mCullingMask = 1,  -- the default layer: everything but the water itself
    mTextureScale = 0.5,
    mReflectStrength = 0.6,
  })
end

local function buildFog()
  local go = GameObject.Create("Height Fog")
  go:SetActive(false)  -- the fog reads its settings as it wakes
  go:AddComponent("HightFog", {
    HightFogInitY = lake.level + 8,
    HightFogEndY = lake.level - 2,
    HightFogPower = 1.6,
    HightFogColor = { r = 0.8, g = 0.85, b = 0.92, a = 0.8 },
  })
  go:SetActive(true)
end

local function buildLightning()
  local ends = {}
  for i, dx in ipairs({ -22, 22 }) do
    local x, z = lake.x + dx, lake.z + 18
    local y = math.max(groundAt(x, z), lake.level)
    local post = spawn("ShowcaseBoltPost", nil, "Bolt Post " .. i)
    post.transform.position = vector(x, y + 3, z)
    local tip = GameObject.Create("Bolt End " .. i, post.transform)
    tip.transform.position = vector(x, y + 6.2, z)
    ends[i] = tip.transform
  end
  EffectSoundCallback.RegCallback(function(name, go)
    log("effect sound " .. name .. " from " .. (go and go.name or "nothing"))
  end)
  local bolt = spawn("ShowcaseBolt")
  scene.bolt = bolt
  bolt:AddComponent("LightningEffect", {
    startPos = ends[1],
    endPos = ends[2],
    vertexCount = 24,
    noiseRange = 0.9,
    width = 0.25,
  })
end

local function buildWalkerAndRegions()
  scene.walker = spawn("ShowcaseWalker")
  scene.walker.transform.position = walkPoint(0)
  -- Regions on the first steps of the round; each is named by the index it reports.
  for i, seconds in ipairs(kRegionTimes) do
    local at = walkPoint(seconds)
    local region = spawn("ShowcaseRegion", nil, tostring(i))
    region.transform.position = at
    region:SetActive(true)
  end
  RegionColliderCallback.RegCallback(function(index)
    log("region enter " .. index)
  end, function()
    log("region exit")
  end)
  AnimatorSoundCallback.RegCallback(function(name, go)
    counts.footsteps = counts.footsteps + 1
    if counts.footsteps <= 3 then
      log("animator sound " .. name .. " from " .. (go and go.name or "nothing"))
    end
  end)
end

-- ---- the screen -----------------------------------------------------------------------

local function showRow(view, index)
  local texts = rowViews[view]
  if texts == nil then
    texts = {
      name = view:FindChild("Name"):GetComponent("Text"),
      level = view:FindChild("Level"):GetComponent("Text"),
      power = view:FindChild("Power"):GetComponent("Text"),
      back = view:GetComponent("Image"),
    }
    rowViews[view] = texts
  end
  local hero = GameTable.Hero(index + 1)
  if hero == nil then return end
  texts.name.text = hero.id .. "  " .. hero.name
  texts.level.text = "Lv " .. hero.level
  texts.power.text = power(hero)
  if index + 1 == DataModels.selected then
    texts.back.color = { r = 0.98, g = 0.84, b = 0.4, a = 0.95 }
  else
    texts.back.color = { r = 0.86, g = 0.88, b = 0.94, a = 0.92 }
  end
end

local function buildCanvas()
  scene.canvas = spawn("ShowcaseCanvas")
end

local function buildHeroList()
  if #GameTable.heroes == 0 then
    error("the hero table is empty (" .. tostring(GameTable.loadError) .. ")", 0)
  end
  local list = spawn("HeroList", scene.canvas.transform)
  local content = list:FindChild("Content")
  local grid = content:AddComponent("LoopGridEx", {
    cell_x = 430,
    cell_y = kRowHeight,
    ConstraintCount = 1,
    onInitializeItem = function(view, _, index) showRow(view, index) end,
  })
  for _ = 1, kRowViews do spawn("HeroRow", content.transform) end
  grid.Length = #GameTable.heroes
  grid:RePosition()
  scene.grid = grid
end

local function buildRadar()
  if scene.camera == nil then error("no camera to show it", 0) end
  local chart = spawn("HeroRadar", scene.camera.transform)
  -- The chart is drawn in the screen's pixels: an outline of a few of them, not the default
  -- that suits a chart in metres.
  scene.radar = chart:AddComponent("UIRadar", { mLineWidth = 3 })
end

local function buildBadge()
  local badge = spawn("HeroBadge", scene.canvas.transform)
  -- Asleep while its tweens are set up: a tween that wakes with its defaults plays them.
  -- The first selection shows it.
  badge:SetActive(false)
  scene.badge = badge
  scene.badgeName = badge:FindChild("Name"):GetComponent("Text")
  scene.badgeMove = badge:AddComponent("UITweenPosition", {
    AutoPlay = false,
    duration = 0.35,
    easeType = 5,  -- out, quadratic
    mCompleteCallback = function() log("tween: badge in place") end,
  })
  -- The pop scales the plate's text, from the text's own object: a scale tween's reset ends
  -- every tween of its transform, and on the plate that would end the slide too.
  scene.badgePop = scene.badgeName.gameObject:AddComponent("UITweenScale", {
    AutoPlay = false,
    from = vector(0.6, 0.6, 1),
    to = vector(1, 1, 1),
    duration = 0.3,
  })
  UISoundCallback.RegCallback(function(name) log("ui sound " .. name) end)
end

local function buildTutorial()
  local button = spawn("TutorialButton", scene.canvas.transform)
  local mask = spawn("TutorialMask", scene.canvas.transform)
  local hollow = mask:AddComponent("HollowOutImage", {})
  hollow.color = { r = 0, g = 0, b = 0, a = 0.3 }
  hollow:UpdateTargetBounds(button.transform)
  scene.tutorial = hollow
end

-- ---- selection ------------------------------------------------------------------------

local function select(number)
  local hero = GameTable.Hero(number)
  if hero == nil then return end
  DataModels.selected = number
  log("selected hero " .. hero.id .. " " .. hero.name .. ", power " ..
      power(hero))
  if scene.grid then
    scene.grid:ScrollTo(number)
    scene.grid:ForceUpdateData()
  end
  if scene.radar then
    -- A tint of its own for every hero, from its readings.
    local r = hero.radar
    scene.radar:UpdateData({ r = r.x / 180, g = r.y / 180, b = r.z / 180, a = 1 }, r)
  end
  if scene.badge then
    scene.badgeName.text = hero.name .. "  " .. power(hero)
    -- Shown again, so that its sound plays; then it slides in from the right and pops.
    scene.badge:SetActive(false)
    scene.badge:SetActive(true)
    scene.badge.transform.anchoredPosition = { x = 760, y = 40 }
    scene.badgeMove:Move(vector(420, 40, 0))
    scene.badgePop:Reset()
  end
end

-- The walker, the terrain's focus and the camera where the round has them at `t` seconds.
local function placeAt(t)
  local focus = walkPoint(t)
  DataModels.focus = focus
  if scene.walker then scene.walker.transform.position = focus end
  settleGrass()
  moveFocus(focus)
  if scene.camera then
    -- Behind the walker, looking across it at the lake.
    local x = lake.x + (focus.x - lake.x) * 1.7
    local z = lake.z + (focus.z - lake.z) * 1.7
    local y = math.max(groundAt(x, z), focus.y) + 12
    scene.camera.transform.position = vector(x, y, z)
    scene.camera.transform:LookAt(vector(lake.x + (focus.x - lake.x) * 0.2, lake.level,
                                         lake.z + (focus.z - lake.z) * 0.2))
  end
end

-- ---- entry points -----------------------------------------------------------------------

-- The screen is built at once; the world, whose terrain takes the longest to load and to
-- start, on the game's `kWorldFrame`-th frame, so that no early frame is a long one.
local kWorldFrame = 10
local screenPieces = {
  { "camera", { "GameObject" }, buildCamera },
  { "canvas", { "GameObject", "Canvas" }, buildCanvas },
  { "hero list", { "GameObject", "LoopGridEx", "NBolan" }, buildHeroList },
  { "radar", { "GameObject", "UIRadar" }, buildRadar },
  { "hero badge", { "GameObject", "UITweenPosition", "UITweenScale", "UISoundCallback" },
    buildBadge },
  { "tutorial mask", { "GameObject", "HollowOutImage" }, buildTutorial },
}
local worldPieces = {
  { "terrain", { "GameObject", "TerrainRuntimeRenderer" }, buildTerrain },
  { "water reflection", { "GameObject", "PlannarReflection" }, buildWater },
  { "height fog", { "GameObject", "HightFog" }, buildFog },
  { "lightning", { "GameObject", "LightningEffect", "EffectSoundCallback" }, buildLightning },
  { "walker and regions", { "GameObject", "RegionColliderCallback", "AnimatorSoundCallback" },
    buildWalkerAndRegions },
}

-- What exists of the scene, for the log: the objects by name, the grid's rows and one
-- hero's power as the evaluator gives it.
function Showcase.Report()
  local found = {}
  for _, name in ipairs({ "Main Camera", "Terrain", "Water", "Height Fog", "Bolt", "Walker",
                          "Canvas", "Canvas/Hero List", "Main Camera/Radar", "Canvas/Hero Badge",
                          "Canvas/Tutorial Mask", "Canvas/Start Button" }) do
    if GameObject ~= nil and GameObject.Find(name) ~= nil then found[#found + 1] = name end
  end
  log("Main built: " .. (#found > 0 and table.concat(found, ", ") or "nothing"))
  if scene.grid then
    log("hero grid: " .. scene.grid.Length .. " rows, " .. scene.grid.transform.childCount ..
        " row views")
  end
  local probe = GameTable.Hero(kTour[2])
  if probe and probe.power then
    log(string.format("hero %d power %.6f from %s", probe.id, probe.power, probe.formula))
  end
end

function Showcase.Init()
  if GameTable.loadError then log("hero table: " .. GameTable.loadError) end
  for _, p in ipairs(screenPieces) do piece(p[1], p[2], p[3]) end
  placeAt(0)
  select(kTour[1])
  Showcase.frames = 0
  Showcase.clock = 0
  Showcase.nextSelect = kSelectEvery
  Showcase.nextStrike = kStrikeEvery
  Showcase.tour = 1
end

function Showcase.OnUpdate()
  if Showcase.clock == nil then return end
  Showcase.frames = Showcase.frames + 1
  if Showcase.frames == kWorldFrame then
    for _, p in ipairs(worldPieces) do piece(p[1], p[2], p[3]) end
    Showcase.Report()
  end
  Showcase.clock = Showcase.clock + Engine.deltaTime()
  placeAt(Showcase.clock)
  if scene.bolt and Showcase.clock >= Showcase.nextStrike then
    Showcase.nextStrike = Showcase.nextStrike + kStrikeEvery
    scene.bolt:SetActive(false)
    scene.bolt:SetActive(true)
  end
  if Showcase.clock >= Showcase.nextSelect then
    Showcase.nextSelect = Showcase.nextSelect + kSelectEvery
    Showcase.tour = Showcase.tour % #kTour + 1
    select(kTour[Showcase.tour])
  end
end

function Showcase.OnQuit()
  log(counts.footsteps .. " footsteps heard")
end
