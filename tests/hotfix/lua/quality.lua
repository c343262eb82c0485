-- The set "kestrel.quality": the quality manager and the stored choices, screen fitting and
-- the scene's per-quality decoration layers.

local kConfig = [[{
  "Quality": [
    {"Quality": "low", "QualityType": 0, "Anti_Aliasing": 0, "Bloom": 0, "ToneMapping": 0,
     "Vignette": 0, "IONum": 5},
    {"Quality": "mid", "QualityType": 1, "Anti_Aliasing": 0, "Bloom": 1, "ToneMapping": 0,
     "Vignette": 0, "IONum": 10},
    {"Quality": "high", "QualityType": 2, "Anti_Aliasing": 1, "Bloom": 1, "ToneMapping": 1,
     "Vignette": 1, "IONum": 20}
  ],
  "HighScreenHeight": 1920, "MidScreenHeight": 1600, "LowScreenHeight": 1280
}]]

test("without the quality manager nothing is applied and the reason says why", function()
  expectEq(QualityMgr.IsReady(), false)
  expectEq(QualityMgr.GetQualityInfo(2), nil)
  expectEq(#QualityMgr.QualityTypes(), 0)
  expectError(function() QualityMgr.UpdateQualitySetting() end,
              "QualityMgr.UpdateQualitySetting", "needs the quality manager")
end)

test("a quality switch stores the choice and applies its entry, shader level and layers", function()
  local host = Test.makeQualityMgr(kConfig)
  local root = GameObject.Create("Decor")
  local high = GameObject.Create("High", root.transform)
  local mid = GameObject.Create("Mid", root.transform)
  local low = GameObject.Create("Low", root.transform)
  local lod = root:AddComponent("SceneObjectLod", {HighObject = {high}, MidObject = {mid}, LowObject = {low}})
  local cases = {
    -- quality, high, mid, low shown, bloom, FXAA, shader level
    {0, false, false, true, 0, false, 100},
    {2, true, true, true, 1, true, 300},
    {1, false, true, true, 1, false, 200},
  }
  for _, c in ipairs(cases) do
    local q = c[1]
    QualityMgr.SetQuality(q)
    QualityMgr.UpdateQualitySetting()
    SceneEffectLodMgr.CheckScenceObjectLod()
    local what = "quality " .. q
    expectEq(QualityMgr.GetQuality(), q, what)
    expectEq(QualityMgr.CurrentQualityInfo().mQualityType, q, what)
    expectEq(high.activeSelf, c[2], what .. " high layer")
    expectEq(mid.activeSelf, c[3], what .. " mid layer")
    expectEq(low.activeSelf, c[4], what .. " low layer")
    expectEq(Test.prefInt("Bloom"), c[5], what .. " bloom switch")
    expectEq(Test.fxaa(), c[6], what .. " FXAA")
    expectEq(Test.maximumLOD(), c[7], what .. " shader level")
  end
  expectEq(QualityMgr.GetQualityInfo(2).mQualityName, "high")
  expectEq(QualityMgr.GetQualityInfo(2).mIONum, 20)
  expectEq(QualityMgr.GetQualityInfo(7), nil, "an unknown type")
  expectEq(QualityMgr.ScreenHeightOf(1), 1600)
  expectEq(table.concat(QualityMgr.QualityTypes(), ","), "0,1,2")
  expectEq(SceneEffectLodMgr.Count() >= 1, true, "the layers are registered")
  GameObject.Destroy(root)
  GameObject.Destroy(host)
  Test.runFrame()
end)

test("a stored choice is a tier; the frame-rate choice is a boolean", function()
  for _, bad in ipairs({{-1, "0 (low), 1 (mid) or 2 (high)"}, {3, "0 (low)"},
                        {1.5, "no integer representation"}, {"1", "integer expected"}}) do
    expectError(function() QualityMgr.SetQuality(bad[1]) end, "QualityMgr.SetQuality", bad[2])
  end
  expectError(function() QualityMgr.SetFrameRate60(1) end, "boolean expected")
  QualityMgr.SetFrameRate60(true)
  expectEq(QualityMgr.GetFrameRate60(), true)
  expectEq(Test.prefInt("GameFrameRate60"), 1)
  QualityMgr.SetFrameRate60(false)
  expectEq(QualityMgr.GetFrameRate60(), false)
end)

test("a notch moves the top anchors down, and only them", function()
  local canvas = GameObject.CreateUI("Canvas")
  local anchors = {}
  for _, name in ipairs({"S_LT", "S_CT", "S_RT", "S_LC", "S_CC", "S_LB", "S_CB", "S_RB"}) do
    local go = GameObject.CreateUI(name, canvas.transform)
    go.transform.anchoredPosition = {x = 5, y = 5}
    anchors[name] = go:AddComponent(name)
    expectEq(anchors[name].rect, go.transform, name .. " takes its own rectangle")
  end
  SDEFINE.InitOffset(80)
  SDEFINE.SetNotch(true)
  expectEq(SDEFINE.OFFSET, 80)
  expectEq(SDEFINE.GetNotch(), true)
  for name, a in pairs(anchors) do
    local top = name == "S_LT" or name == "S_CT" or name == "S_RT"
    -- S_CC fits once, when created, and does not follow the notch.
    local y = top and -80 or (name == "S_CC" and 0 or 0)
    expectEq(a.rect.anchoredPosition.y, y, name)
  end
  SDEFINE.SetNotch(false)
  expectEq(anchors.S_LT.rect.anchoredPosition.y, 0, "S_LT without the notch")
  expectEq(anchors.S_CT.rect.anchoredPosition.y, -80, "S_CT keeps its offset until InitOffset")
  SDEFINE.InitOffset(0)
  SDEFINE.SetNotch(false)
  expectEq(anchors.S_CT.rect.anchoredPosition.y, 0)
  GameObject.Destroy(canvas)
  Test.runFrame()
end)

test("screen fitting values read only, and bad offsets and rectangles are refused", function()
  expectError(function() SDEFINE.mStandHeight = 0 end, "SDEFINE.mStandHeight", "read-only")
  expectError(function() SDEFINE.SCREEN_RATE = 2 end, "read-only")
  expectEq(SDEFINE.mStandHeight, 2340)
  for _, bad in ipairs({0/0, 1/0, -1, 1e9}) do
    expectError(function() SDEFINE.InitOffset(bad) end, "SDEFINE.InitOffset", "0 to 10000")
  end
  expectError(function() SDEFINE.Suit(GameObject.Create("Plain"), true, 0) end, "RectTransform")
  Test.runFrame()
end)

test("canvas matching sets each scaler, and the background fits itself", function()
  local canvas = GameObject.CreateUI("Canvas")
  local scaler = canvas:AddComponent("CanvasScaler", {matchWidthOrHeight = 0.5})
  local match = canvas:AddComponent("CanvasMatch", {mCanvas = {scaler}})
  expectEq(#match.mCanvas, 1)
  match:Match()
  expectTrue(scaler.matchWidthOrHeight == 0 or scaler.matchWidthOrHeight == 1, "follows a side")
  local bg = GameObject.CreateUI("BG", canvas.transform):AddComponent("S_BGImage")
  bg:InitSuit()
  expectEq(bg.rect.localScale.x >= 1, true, "never smaller than the screen")
  GameObject.Destroy(canvas)
  Test.runFrame()
end)
