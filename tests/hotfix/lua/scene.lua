-- The set "kestrel.scene": objects, transforms, templates, components by name.

test("objects are found by name and by path, and come back as the same value", function()
  local root = GameObject.Create("SceneRoot")
  local child = GameObject.Create("Child", root.transform)
  local leaf = GameObject.Create("Leaf", child.transform)
  expectEq(GameObject.Find("Leaf"), leaf, "by name")
  expectEq(GameObject.Find("SceneRoot/Child/Leaf"), leaf, "by path")
  expectEq(root:FindChild("Child/Leaf"), leaf, "below an object")
  expectEq(GameObject.Find("Nobody"), nil, "an absent name")
  expectEq(root.transform:GetChild(0).gameObject, child, "child by index")
  expectEq(leaf.transform.parent, child.transform, "parent")
  local seen = {}
  seen[leaf] = true
  expectTrue(seen[GameObject.Find("Leaf")], "a found object keys the same table entry")
  GameObject.Destroy(root)
  Test.runFrame()
end)

test("set active, name, layer and the transform's position, rotation and scale", function()
  local go = GameObject.Create("Mover")
  go:SetActive(false)
  expectEq(go.activeSelf, false, "activeSelf")
  expectEq(GameObject.Find("Mover"), nil, "an inactive object is not found")
  go:SetActive(true)
  go.name = "Moved"
  go.layer = 5
  expectEq(go.name, "Moved")
  expectEq(go.layer, 5)
  local t = go.transform
  t:SetLocalPosition(1, 2, 3)
  expectEq(t.localPosition.z, 3, "position z")
  local x, y, z = t:GetLocalPosition()
  expectEq(x + y + z, 6, "the position as three numbers")
  t.localScale = {x = 2, y = 2}
  expectEq(t.localScale.y, 2, "scale y")
  expectEq(t.localScale.z, 0, "an absent field takes the type's default")
  t:SetLocalEulerAngles(0, 90, 0)
  expectNear(t.localRotation.y, math.sqrt(0.5), "quaternion y")
  expectNear(t.position.x, 1, "world position")
  t.rotation = {x = 0, y = 0, z = 0, w = 1}
  expectNear(t.localRotation.w, 1)
  GameObject.Destroy(go)
  Test.runFrame()
end)

test("object templates are instantiated under a parent", function()
  local parent = GameObject.CreateUI("List")
  local row = GameObject.Instantiate("Row", parent.transform)
  expectEq(row.transform.parent, parent.transform)
  expectEq(row:FindChild("Power").transform.parent, row.transform, "the template's own children")
  expectEq(GameObject.Instantiate("NoSuchTemplate"), nil, "an unknown template")
  GameObject.Destroy(parent)
  Test.runFrame()
end)

test("components are found by name; a transform is never added", function()
  local go = GameObject.Create("WithParts")
  expectEq(go:GetComponent("Transform"), go.transform)
  expectEq(go:GetComponent("RectTransform"), nil, "a plain object has no rectangle")
  expectError(function() go:AddComponent("Transform") end, "GameObject.AddComponent: a Transform cannot be added")
  expectEq(go:GetComponent("Transform"), go.transform, "still the one transform")
  GameObject.Destroy(go)
  Test.runFrame()
end)

test("a hierarchy nested deeper than the host's stack is walked, moved and destroyed", function()
  local root = GameObject.Create("DeepRoot")
  local at = root
  for i = 1, 100000 do
    at = GameObject.Create("Level", at.transform)
    at.transform:SetLocalPosition(1, 0, 0)
  end
  at.name = "DeepLeaf"
  root:SetActive(false)
  expectEq(at.activeInHierarchy, false, "switched off from the top")
  root:SetActive(true)
  expectEq(GameObject.Find("DeepLeaf"), at, "found by name")
  local x = at.transform:GetPosition()
  expectEq(x, 100000, "the world position adds every level")
  local ui = GameObject.CreateUI("DeepUI")
  local rect = ui
  for i = 1, 100000 do rect = GameObject.CreateUI("Level", rect.transform) end
  expectEq(rect.transform.anchoredPosition.x, 0, "a rectangle measured through every level")
  root.transform:SetParent(ui.transform)
  GameObject.Destroy(ui)
  Test.runFrame()
  expectEq(GameObject.Find("DeepLeaf"), nil, "gone with its root")
end)

test("arguments of the wrong kind or count name the function and the argument", function()
  local go = GameObject.Create("Args")
  local t = go.transform
  local cases = {
    {function() t:SetLocalPosition(1, "2", 3) end, "bad argument #3 to 'Transform.SetLocalPosition'", "number expected, got string"},
    {function() t:SetLocalPosition(1, 2) end, "bad argument #4 to 'Transform.SetLocalPosition'", "got no value"},
    {function() t:SetLocalPosition(1, 2, 3, 4) end, "'Transform.SetLocalPosition' takes 4 arguments, got 5"},
    {function() t.SetLocalPosition(1, 2, 3) end, "bad argument #1 to 'Transform.SetLocalPosition'", "Transform expected, got number"},
    {function() t.localPosition = 5 end, "'Transform.localPosition'", "Vector3 expected, got number"},
    {function() t.localPosition = {x = "a"} end, "Vector3 field 'x' must be a number"},
    {function() go:SetActive(nil) end, "bad argument #2 to 'GameObject.SetActive'", "boolean expected, got nil"},
    {function() go.layer = 1.5 end, "number has no integer representation"},
    {function() go.layer = 2^40 end, "integer out of range"},
    {function() go.nosuchfield = 1 end, "GameObject has no settable field 'nosuchfield'"},
    {function() return go.nosuchfield end, "GameObject has no member 'nosuchfield'"},
    {function() t:GetChild(3) end, "Transform.GetChild: child index 3 out of range"},
    {function() GameObject.Find(42) end, "bad argument #1 to 'GameObject.Find'", "string expected, got number"},
    {function() go:AddComponent("NoSuchComponent") end, "no component named 'NoSuchComponent'"},
    {function() go:AddComponent("Transform", 5) end, "bad argument #3 to 'GameObject.AddComponent'"},
    {function() go:GetComponent() end, "bad argument #2 to 'GameObject.GetComponent'"},
    {function() t:SetParent({}) end, "bad argument #2 to 'Transform.SetParent'"},
  }
  for i, c in ipairs(cases) do
    local ok, err = pcall(expectError, c[1], table.unpack(c, 2))
    if not ok then error("case " .. i .. ": " .. err, 0) end
  end
  local err = expectError(function() t:SetLocalPosition(1, "2", 3) end, "scene.lua:")
  GameObject.Destroy(go)
  Test.runFrame()
end)

test("a destroyed object is an error, never a dangling access", function()
  local go = GameObject.Create("Doomed")
  local t = go.transform
  local kept = GameObject.Create("Kept")
  GameObject.Destroy(go)
  expectTrue(go:IsAlive(), "alive until the end of the frame")
  Test.runFrame()
  expectEq(go:IsAlive(), false)
  expectEq(t:IsAlive(), false)
  expectError(function() go:SetActive(true) end, "bad argument #1 to 'GameObject.SetActive'", "destroyed GameObject")
  expectError(function() t:SetLocalPosition(0, 0, 0) end, "destroyed Transform")
  expectError(function() return t.localPosition end, "destroyed Transform")
  expectError(function() kept.transform:SetParent(t) end, "bad argument #2", "destroyed Transform")
  expectEq(tostring(go), "destroyed GameObject")
  GameObject.Destroy(kept)
  Test.runFrame()
end)
