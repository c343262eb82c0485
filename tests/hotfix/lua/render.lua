-- The set "kestrel.render": effect components, their fields and the FXAA switch.

test("height fog fields reach the shader globals and the keyword", function()
  local go = GameObject.Create("Fog")
  local fog = go:AddComponent("HightFog", {
    HightFogInitY = 2, HightFogEndY = 12, HightFogPower = 3,
    HightFogColor = {r = 0.5, g = 0.25, b = 0, a = 1}, HightFogColor2On = true,
  })
  expectEq(go:GetComponent("HightFog"), fog)
  expectEq(HightFog.Instance(), fog)
  expectTrue(Test.keyword("HIGHTFOG_ON"), "the fog keyword")
  fog:SetParams()  -- the fields above came after the component's onEnable
  expectNear(Test.globalFloat("_HightFogEndY"), 12)
  expectNear(Test.globalVector("_HightFogColor").y, 0.25)
  expectNear(Test.globalFloat("_HightFogColor2On"), 1)
  expectEq(fog.HightFogColor.g, 0.25)
  fog.enabled = false
  expectEq(Test.keyword("HIGHTFOG_ON"), false, "keyword after the last fog is disabled")
  GameObject.Destroy(go)
  Test.runFrame()
  expectEq(HightFog.Instance(), nil)
end)

test("wind, character light and render-texture light parameters", function()
  local go = GameObject.Create("Lights")
  local wind = go:AddComponent("WindSetting", {WindSpeed = 4, WindDirection = {x = 1, y = 0, z = 0}})
  wind:Apply()
  expectNear(Test.globalFloat("_WindSpeed"), 4)
  expectNear(Test.globalVector("_WindDirection").x, 1)
  local light = go:AddComponent("CharacterLightSetting", {PlanarShadowY = 0.5})
  light:Apply()
  expectNear(Test.globalFloat("_PlanarShadowY"), 0.5)
  local rt = go:AddComponent("RTLightComponent", {LightIntensity = 2.5, LightColor = {r = 1, g = 0, b = 0}})
  rt:Apply()
  expectNear(Test.globalFloat("RTLightIntensity"), 2.5)
  expectEq(rt.LightColor.a, 1, "a colour's alpha defaults to 1")
  GameObject.Destroy(go)
  Test.runFrame()
end)

test("the FXAA switch is a variable of its table", function()
  expectEq(FXAAFeature.EnableFXAA, true)
  FXAAFeature.EnableFXAA = false
  expectEq(FXAAFeature.EnableFXAA, false)
  expectError(function() FXAAFeature.EnableFXAA = "off" end, "'FXAAFeature.EnableFXAA'", "boolean expected, got string")
  FXAAFeature.EnableFXAA = true
end)

test("reflection, lightning and helper components take their fields", function()
  local go = GameObject.Create("Effects")
  local a, b = GameObject.Create("A"), GameObject.Create("B")
  local refl = go:AddComponent("PlannarReflection", {mTextureScale = 0.5, mGassionBlur = true, mCullingMask = 7})
  expectEq(refl.mCullingMask, 7)
  expectError(function() refl.mCullingMask = -1 end, "integer out of range")
  local bolt = go:AddComponent("LightningEffect", {vertexCount = 12, startPos = a, endPos = b.transform})
  -- Points are allocated and redrawn every frame: counts past the bound are refused.
  for _, count in ipairs({2147483647, 100000000, 10001, -1}) do
    expectError(function() bolt.vertexCount = count end,
                "LightningEffect.vertexCount: " .. count .. " is not 0 to 10000 points")
  end
  expectEq(bolt.vertexCount, 12, "a refused count leaves the bolt as it was")
  expectError(function() go:AddComponent("LightningEffect", {vertexCount = 2147483647}) end,
              "LightningEffect.vertexCount: 2147483647 is not 0 to 10000 points")
  bolt.vertexCount = 10000
  Test.runFrame()
  bolt.vertexCount = 12
  expectEq(bolt.startPos, a.transform, "an object passes for its transform")
  local group = go:AddComponent("LightningEffectGroup")
  group:SetLink(a.transform, b.transform)
  expectEq(group["end"], b.transform)
  local spin = go:AddComponent("RotateByAxis", {speed = 90, y = true, z = false})
  expectEq(spin.z, false)
  local bt = b.transform
  GameObject.Destroy(b)
  Test.runFrame()
  expectEq(bolt.endPos, nil, "a held reference reads nil once its object is gone")
  expectError(function() group:SetLink(a.transform, bt) end, "bad argument #3 to 'LightningEffectGroup.SetLink'", "destroyed Transform")
  GameObject.Destroy(go)
  GameObject.Destroy(a)
  Test.runFrame()
end)

test("a refused field takes the half-made component away again", function()
  local go = GameObject.Create("Half")
  local err = expectError(function() go:AddComponent("WindSetting", {WindSpeed = "fast"}) end, "'WindSetting.WindSpeed'", "number expected, got string")
  expectTrue(err:find("^render.lua:%d+: bad argument"), "told at the caller's line: " .. err)
  expectEq(go:GetComponent("WindSetting"), nil)
  expectError(function() go:AddComponent("WindSetting", {Gust = 1}) end, "WindSetting has no settable field 'Gust'")
  GameObject.Destroy(go)
  Test.runFrame()
end)
