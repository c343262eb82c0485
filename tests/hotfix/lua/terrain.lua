-- The set "kestrel.terrain": the terrain renderer's switches and settings.

test("switches, focus and tile settings", function()
  local go = GameObject.Create("Terrain")
  local terrain = go:AddComponent("TerrainRuntimeRenderer", {Tile_Batch_Enable = true, enable = false})
  expectEq(terrain.Tile_Batch_Enable, true)
  expectEq(terrain.enable, false)
  expectEq(terrain.isInit, false)
  terrain.focusPos = {x = 10, y = 0, z = -4}
  expectEq(terrain.focusPos.z, -4)
  local tiles = terrain.bindTileSettings
  expectEq(tiles.tileTexCount, 9, "a default comes through")
  terrain.bindTileSettings = {tileTexCount = 16, lodSwitchDistance = 35}
  expectEq(terrain.bindTileSettings.tileTexCount, 16)
  expectEq(terrain.bindTileSettings.tileTexResolution, 512, "a field left out keeps its default")
  expectError(function() terrain.bindTileSettings = {tileTexCount = "many"} end,
              "'TerrainRuntimeRenderer.bindTileSettings'", "field 'tileTexCount'")
  expectError(function() terrain.bindTileSettings = {UpdateSourceType = 3} end, "field 'UpdateSourceType'")
  GameObject.Destroy(go)
  Test.runFrame()
end)

test("per-layer detail settings by layer number", function()
  local go = GameObject.Create("Terrain")
  local terrain = go:AddComponent("TerrainRuntimeRenderer")
  expectEq(terrain.layerDetailCount, 0)
  expectEq(terrain:GetLayerDetail(3), nil)
  terrain:SetLayerDetail(2, {distance = 80, layer_Density = 0.5, bShadowCaster = true})
  expectEq(terrain.layerDetailCount, 3, "the list grows up to the layer")
  expectEq(terrain:GetLayerDetail(0), nil, "layers not set stay empty")
  local layer = terrain:GetLayerDetail(2)
  expectEq(layer.distance, 80)
  expectEq(layer.visible, true)
  terrain:SetLayerDetail(2, nil)
  expectEq(terrain:GetLayerDetail(2), nil, "nil empties a layer")
  terrain.detailGlobalDensity = 0.25
  expectEq(terrain.detailGlobalDensity, 0.25)
  expectError(function() terrain:SetLayerDetail(-1, {}) end, "TerrainRuntimeRenderer.SetLayerDetail: detail layer -1")
  expectError(function() terrain:SetLayerDetail(100000, {}) end, "detail layer 100000")
  expectError(function() terrain:SetLayerDetail(1, 5) end, "bad argument #3", "table expected, got number")
  GameObject.Destroy(go)
  Test.runFrame()
  expectError(function() terrain:GetLayerDetail(0) end, "destroyed TerrainRuntimeRenderer")
end)

test("the manager moves the focus of the renderers that follow that source", function()
  local go = GameObject.Create("Terrain")
  local terrain = go:AddComponent("TerrainRuntimeRenderer")
  Test.runFrame() -- starts: the renderer joins the manager
  expectTrue(terrain.isInit, "started")
  TerrainMeshRenderManager.OnPositionUpdate({x = 5, y = 0, z = 7}, 0)
  expectEq(terrain.focusPos.z, 7)
  terrain.Detail_Batch_Enable = true
  terrain:InitRenderer() -- a restart with the new switch
  expectTrue(terrain.isInit, "started again")
  expectEq(terrain.TileCacheRunning, false, "no tiles asked for")
  expectError(function() TerrainMeshRenderManager.OnPositionUpdate({x = 0}, 1) end,
              "bad argument #2 to 'TerrainMeshRenderManager.OnPositionUpdate'", "not one of 0 to 0")
  expectError(function() TerrainMeshRenderManager.OnPositionUpdate(5, 0) end, "Vector3 expected, got number")
  GameObject.Destroy(go)
  Test.runFrame()
  TerrainMeshRenderManager.OnPositionUpdate({x = 1, y = 0, z = 1}, 0) -- nobody left to tell
end)
